// Which present hand is the left one and which the right. The tracker gives
// ids, not sides: a hand keeps its side while it stays present, and a hand
// that leaves frees its side. Hands without a side are taken in order of x
// (the tracker's millimetres, x to the right), smallest first: two of them
// while both sides are free split left and right; a lone one with both sides
// free takes the side of the volume's centre it is on; with one side free
// the smallest takes it; with none free they wait for a later frame.
// The Unity XR Hands provider applies the same rule; both are held to
// tests/cases/handedness.json.

export const LEFT = "left";
export const RIGHT = "right";

export class SideRule {
  // pinned: {left: id, right: id} gives the sides by id instead (either may be absent).
  constructor(pinned = null) {
    this.pinned = pinned;
    this.left = null;
    this.right = null;
  }

  // One new frame: hands is [{id, x}] in the frame's order, centreX the x of
  // the volume's centre (0 without a volume). Returns {left, right}: the id on
  // each side, or null.
  look(hands, centreX) {
    if (this.pinned) return this.lookPinned(hands);
    const present = new Set(hands.map(hand => hand.id));
    if (!present.has(this.left)) this.left = null;
    if (!present.has(this.right)) this.right = null;
    const waiting = withoutSide(hands, this.left, this.right);
    let next = 0;
    while (next < waiting.length) {
      const bothFree = this.left === null && this.right === null;
      if (bothFree && waiting.length - next >= 2) {
        this.left = waiting[next++].id;
        this.right = waiting[next++].id;
      } else if (bothFree) {
        const hand = waiting[next++];
        if (hand.x < centreX) this.left = hand.id;
        else this.right = hand.id;
      } else if (this.left === null) {
        this.left = waiting[next++].id;
      } else if (this.right === null) {
        this.right = waiting[next++].id;
      } else {
        break;
      }
    }
    return {left: this.left, right: this.right};
  }

  lookPinned(hands) {
    const present = new Set(hands.map(hand => hand.id));
    const side = id => (id !== undefined && id !== null && present.has(id) ? id : null);
    this.left = side(this.pinned.left);
    this.right = side(this.pinned.right);
    return {left: this.left, right: this.right};
  }
}

// The present hands that hold no side, each id once, in order of x (the
// frame's order among equal x).
function withoutSide(hands, left, right) {
  const seen = new Set([left, right]);
  const waiting = [];
  for (const hand of hands) {
    if (seen.has(hand.id)) continue;
    seen.add(hand.id);
    waiting.push(hand);
  }
  return waiting.sort((a, b) => a.x - b.x);
}

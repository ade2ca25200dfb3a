// A sphere for each hand that OrvaneTracker sees, and the tracking volume's box
// drawn with lines. Put it beside an OrvaneTracker (see README.md).
using System.Collections.Generic;
using Orvane;
using UnityEngine;

[RequireComponent(typeof(OrvaneTracker))]
public sealed class HandSpheres : MonoBehaviour
{
    [Tooltip("The spheres' diameter, in metres.")]
    [SerializeField] private float diameter = 0.04f;
    [SerializeField] private Color boxColour = Color.green;

    // Corner pairs of the box's twelve edges: corners differ in one bit (x 1, y 2, z 4).
    private static readonly int[,] Edges =
    {
        { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 },
        { 0, 2 }, { 1, 3 }, { 4, 6 }, { 5, 7 },
        { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 },
    };

    private readonly Dictionary<int, GameObject> spheres = new Dictionary<int, GameObject>();
    private OrvaneTracker tracker;

    private void OnEnable()
    {
        tracker = GetComponent<OrvaneTracker>();
        tracker.HandFound += Show;
        tracker.HandLost += Hide;
        tracker.FrameArrived += Place;
    }

    private void OnDisable()
    {
        tracker.HandFound -= Show;
        tracker.HandLost -= Hide;
        tracker.FrameArrived -= Place;
        foreach (GameObject sphere in spheres.Values) Destroy(sphere);
        spheres.Clear();
    }

    private void Show(int id)
    {
        GameObject sphere = GameObject.CreatePrimitive(PrimitiveType.Sphere);
        sphere.name = "Hand " + id;
        sphere.transform.localScale = Vector3.one * diameter;
        spheres[id] = sphere;
    }

    private void Hide(int id)
    {
        GameObject sphere;
        if (!spheres.TryGetValue(id, out sphere)) return;
        Destroy(sphere);
        spheres.Remove(id);
    }

    private void Place()
    {
        for (int i = 0; i < tracker.HandCount; ++i)
        {
            GameObject sphere;
            if (spheres.TryGetValue(tracker.HandId(i), out sphere)) sphere.transform.position = tracker.HandPosition(i);
        }
    }

    // Lines last one frame: drawn anew each Update (Scene view; Game view with Gizmos on).
    private void Update()
    {
        for (int e = 0; e < Edges.GetLength(0); ++e)
            Debug.DrawLine(tracker.VolumeCorner(Edges[e, 0]), tracker.VolumeCorner(Edges[e, 1]), boxColour);
    }
}

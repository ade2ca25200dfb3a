// Orvane's hands as an XR Hands subsystem: a provider of two hands (left and
// right by the handedness rule), each with two joints, the wrist and the palm,
// both at the tracker's palm position in the XR Origin's space (through the
// package's SpaceConversion) with the identity rotation: the tracker gives one
// point per hand and no orientation. A hand is tracked only while it is
// present and fresh; then its root pose and joints are updated and both
// success flags returned, which is what XR Hands needs to call it tracked.
// No finger joints: pinch, poke and grab gestures never fire.
using Unity.Collections;
using UnityEngine;
using UnityEngine.XR.Hands;
using UnityEngine.XR.Hands.ProviderImplementation;

namespace Orvane.Tracking.XRHands
{
    public sealed class OrvaneHandProvider : XRHandSubsystemProvider
    {
        /// <summary>The descriptor's id, as SubsystemManager lists it.</summary>
        public const string Id = "Orvane Hands";

        private static readonly XRHandSubsystem.UpdateSuccessFlags LeftTracked =
            XRHandSubsystem.UpdateSuccessFlags.LeftHandRootPose | XRHandSubsystem.UpdateSuccessFlags.LeftHandJoints;
        private static readonly XRHandSubsystem.UpdateSuccessFlags RightTracked =
            XRHandSubsystem.UpdateSuccessFlags.RightHandRootPose | XRHandSubsystem.UpdateSuccessFlags.RightHandJoints;

        private static OrvaneHandProvider started;
        private readonly PalmHands hands = new PalmHands();

        [RuntimeInitializeOnLoadMethod(RuntimeInitializeLoadType.SubsystemRegistration)]
        private static void Register()
        {
            var info = new XRHandSubsystemDescriptor.Cinfo();
            info.id = Id;
            info.providerType = typeof(OrvaneHandProvider);
            XRHandSubsystemDescriptor.Register(info);
        }

        /// <summary>The provider's hands: the conversion, the sides (Sides.Pin), the core's status.</summary>
        public PalmHands Hands
        {
            get { return hands; }
        }

        /// <summary>The hands of the running provider (its core's Status and Failure); null while
        /// none runs.</summary>
        public static PalmHands ActiveHands
        {
            get { return started == null ? null : started.hands; }
        }

        public override void Start()
        {
            started = this;
            hands.Conversion = OrvaneHandSettings.Conversion;
            hands.Core.HandsAt = OrvaneHandSettings.HandsAt;
            hands.Core.Smoothing = OrvaneHandSettings.Smoothing;
            hands.Core.SmoothingParameters = OrvaneHandSettings.SmoothingParameters;
            OrvaneHandSettings.ApplyPins(hands.Sides);
            hands.Start();
            if (hands.Core.Failure != null) Debug.LogError("Orvane XR Hands: " + hands.Core.Failure.Message);
        }

        public override void Stop()
        {
            hands.Stop();
            if (started == this) started = null;
        }

        public override void Destroy()
        {
            Stop();
        }

        public override void GetHandLayout(NativeArray<bool> handJointsInLayout)
        {
            handJointsInLayout[XRHandJointID.Wrist.ToIndex()] = true;
            handJointsInLayout[XRHandJointID.Palm.ToIndex()] = true;
        }

        public override XRHandSubsystem.UpdateSuccessFlags TryUpdateHands(XRHandSubsystem.UpdateType updateType,
            ref Pose leftHandRootPose, NativeArray<XRHandJoint> leftHandJoints,
            ref Pose rightHandRootPose, NativeArray<XRHandJoint> rightHandJoints)
        {
            // Each update answers for its own time: the one before rendering is the closer to the display.
            hands.Update();
            var flags = XRHandSubsystem.UpdateSuccessFlags.None;
            if (TryFill(HandSide.Left, Handedness.Left, ref leftHandRootPose, leftHandJoints)) flags |= LeftTracked;
            if (TryFill(HandSide.Right, Handedness.Right, ref rightHandRootPose, rightHandJoints)) flags |= RightTracked;
            return flags;
        }

        private bool TryFill(HandSide side, Handedness handedness, ref Pose root, NativeArray<XRHandJoint> joints)
        {
            double x, y, z;
            if (!hands.TryGetPalm(side, out x, out y, out z)) return false;
            root = new Pose(new Vector3((float)x, (float)y, (float)z), Quaternion.identity);
            joints[XRHandJointID.Wrist.ToIndex()] = XRHandProviderUtility.CreateJoint(
                handedness, XRHandJointTrackingState.Pose, XRHandJointID.Wrist, root);
            joints[XRHandJointID.Palm.ToIndex()] = XRHandProviderUtility.CreateJoint(
                handedness, XRHandJointTrackingState.Pose, XRHandJointID.Palm, root);
            return true;
        }
    }
}

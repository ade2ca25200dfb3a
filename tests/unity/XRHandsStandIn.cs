// A stand-in for the types of XR Hands (com.unity.xr.hands 1.5) that the
// package's Orvane.Tracking.XRHands assembly and the XR Hands sample use, so
// that mcs can compile them without Unity or the package (neither is installed
// here). It is not XR Hands: written from the package's public API reference,
// signatures only; the bodies do nothing useful. A compile check, nothing more.
using System;
using Unity.Collections;
using UnityEngine.SubsystemsImplementation;
using UnityEngine.XR.Hands.ProviderImplementation;

namespace UnityEngine.XR.Hands
{
    public enum Handedness
    {
        Invalid = 0,
        Left = 1,
        Right = 2,
    }

    public enum XRHandJointID
    {
        Invalid = 0,
        BeginMarker = 1,
        Wrist = 1,
        Palm = 2,
        ThumbMetacarpal = 3,
        ThumbProximal = 4,
        ThumbDistal = 5,
        ThumbTip = 6,
        IndexMetacarpal = 7,
        IndexProximal = 8,
        IndexIntermediate = 9,
        IndexDistal = 10,
        IndexTip = 11,
        MiddleMetacarpal = 12,
        MiddleProximal = 13,
        MiddleIntermediate = 14,
        MiddleDistal = 15,
        MiddleTip = 16,
        RingMetacarpal = 17,
        RingProximal = 18,
        RingIntermediate = 19,
        RingDistal = 20,
        RingTip = 21,
        LittleMetacarpal = 22,
        LittleProximal = 23,
        LittleIntermediate = 24,
        LittleDistal = 25,
        LittleTip = 26,
        EndMarker = 27,
    }

    public static class XRHandJointIDUtility
    {
        public static int ToIndex(this XRHandJointID id) { return 0; }
        public static XRHandJointID FromIndex(int index) { return XRHandJointID.Invalid; }
    }

    [Flags]
    public enum XRHandJointTrackingState
    {
        None = 0,
        Radius = 1,
        Pose = 2,
        LinearVelocity = 4,
        AngularVelocity = 8,
        WillNeverBeValid = 16,
        HighFidelityPose = 32,
    }

    public struct XRHandJoint : IEquatable<XRHandJoint>
    {
        public XRHandJointID id { get { return XRHandJointID.Invalid; } }
        public Handedness handedness { get { return Handedness.Invalid; } }
        public XRHandJointTrackingState trackingState { get { return XRHandJointTrackingState.None; } }
        public bool TryGetPose(out Pose pose) { pose = new Pose(); return false; }
        public bool Equals(XRHandJoint other) { return false; }
    }

    public struct XRHand
    {
        public Handedness handedness { get { return Handedness.Invalid; } }
        public bool isTracked { get { return false; } }
        public Pose rootPose { get { return new Pose(); } }
        public XRHandJoint GetJoint(XRHandJointID id) { return new XRHandJoint(); }
    }

    public class XRHandSubsystem : SubsystemWithProvider<XRHandSubsystem, XRHandSubsystemDescriptor, XRHandSubsystemProvider>
    {
        [Flags]
        public enum UpdateSuccessFlags
        {
            None = 0,
            LeftHandRootPose = 1,
            LeftHandJoints = 2,
            RightHandRootPose = 4,
            RightHandJoints = 8,
            All = 15,
        }

        public enum UpdateType
        {
            Dynamic = 0,
            BeforeRender = 1,
        }

        public XRHand leftHand { get { return new XRHand(); } }
        public XRHand rightHand { get { return new XRHand(); } }
#pragma warning disable 67  // a stand-in raises nothing
        public event Action<XRHandSubsystem, UpdateSuccessFlags, UpdateType> updatedHands;
#pragma warning restore 67
        public virtual UpdateSuccessFlags TryUpdateHands(UpdateType updateType) { return UpdateSuccessFlags.None; }
    }

    public class XRHandSubsystemDescriptor : SubsystemDescriptorWithProvider<XRHandSubsystem, XRHandSubsystemProvider>, ISubsystemDescriptor
    {
        public struct Cinfo : IEquatable<Cinfo>
        {
            public string id { get; set; }
            public Type providerType { get; set; }
            public Type subsystemTypeOverride { get; set; }
            public bool Equals(Cinfo other) { return false; }
        }

        public static void Register(Cinfo cinfo) { }
    }
}

namespace UnityEngine.XR.Hands.ProviderImplementation
{
    public abstract class XRHandSubsystemProvider : SubsystemProvider<XRHandSubsystem>
    {
        public abstract void GetHandLayout(NativeArray<bool> handJointsInLayout);

        public abstract XRHandSubsystem.UpdateSuccessFlags TryUpdateHands(XRHandSubsystem.UpdateType updateType,
            ref Pose leftHandRootPose, NativeArray<XRHandJoint> leftHandJoints,
            ref Pose rightHandRootPose, NativeArray<XRHandJoint> rightHandJoints);
    }

    public static class XRHandProviderUtility
    {
        public static XRHandJoint CreateJoint(Handedness handedness, XRHandJointTrackingState trackingState, XRHandJointID id,
            Pose pose, float radius = 0f, Vector3 linearVelocity = default(Vector3), Vector3 angularVelocity = default(Vector3))
        {
            return new XRHandJoint();
        }

        public class SubsystemUpdater
        {
            public SubsystemUpdater(XRHandSubsystem subsystem) { }
            public void Start() { }
            public void Stop() { }
            public void Destroy() { }
        }
    }
}

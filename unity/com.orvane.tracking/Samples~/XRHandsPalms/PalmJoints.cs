// A sphere on each tracked hand's palm joint, read from whichever
// XRHandSubsystem runs (Orvane's provider, or any other): the way an XR Hands
// app sees Orvane's hands. Put it on the XR Origin (or any object whose space
// the hands are in); see README.md.
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.XR.Hands;

public sealed class PalmJoints : MonoBehaviour
{
    [Tooltip("The spheres' diameter, in metres.")]
    [SerializeField] private float diameter = 0.04f;

    private readonly List<XRHandSubsystem> subsystems = new List<XRHandSubsystem>();
    private GameObject leftPalm;
    private GameObject rightPalm;

    private void OnEnable()
    {
        leftPalm = Sphere("Left palm");
        rightPalm = Sphere("Right palm");
    }

    private void OnDisable()
    {
        Destroy(leftPalm);
        Destroy(rightPalm);
    }

    private void Update()
    {
        XRHandSubsystem hands = Running();
        Place(leftPalm, hands, hands == null ? new XRHand() : hands.leftHand);
        Place(rightPalm, hands, hands == null ? new XRHand() : hands.rightHand);
    }

    // A palm shows while its hand is tracked and its palm joint has a pose.
    private void Place(GameObject palm, XRHandSubsystem hands, XRHand hand)
    {
        Pose pose = default(Pose);
        bool shown = hands != null && hand.isTracked && hand.GetJoint(XRHandJointID.Palm).TryGetPose(out pose);
        palm.SetActive(shown);
        if (shown) palm.transform.position = transform.TransformPoint(pose.position);
    }

    private XRHandSubsystem Running()
    {
        SubsystemManager.GetSubsystems(subsystems);
        foreach (XRHandSubsystem subsystem in subsystems)
        {
            if (subsystem.running) return subsystem;
        }
        return null;
    }

    private GameObject Sphere(string name)
    {
        GameObject sphere = GameObject.CreatePrimitive(PrimitiveType.Sphere);
        sphere.name = name;
        sphere.transform.localScale = Vector3.one * diameter;
        sphere.SetActive(false);
        return sphere;
    }
}

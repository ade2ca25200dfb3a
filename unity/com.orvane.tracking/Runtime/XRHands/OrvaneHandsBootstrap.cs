// Starts the Orvane hand subsystem without an XR loader, the way third-party
// hand providers do: after the first scene loads (XR loaders have started
// theirs by then), if no hand subsystem runs, it creates Orvane's from its
// descriptor, starts it, and lets XRHandProviderUtility.SubsystemUpdater update
// it each frame, so that every XRHandSubsystem consumer (XR Interaction
// Toolkit, the XR Hands samples) finds it. A hidden object that outlives scene
// loads stops and destroys both when it is destroyed: on quitting, and in the
// editor on leaving play mode (with or without a domain reload).
using System.Collections.Generic;
using UnityEngine;
using UnityEngine.XR.Hands;
using UnityEngine.XR.Hands.ProviderImplementation;

namespace Orvane.Tracking.XRHands
{
    public static class OrvaneHandsBootstrap
    {
        private static XRHandSubsystem subsystem;
        private static XRHandProviderUtility.SubsystemUpdater updater;

        /// <summary>The subsystem this bootstrap started; null when another ran or none was started.</summary>
        public static XRHandSubsystem Subsystem
        {
            get { return subsystem; }
        }

        [RuntimeInitializeOnLoadMethod(RuntimeInitializeLoadType.AfterSceneLoad)]
        private static void StartWhenNoOtherRuns()
        {
            if (!OrvaneHandSettings.StartWithoutLoader || subsystem != null) return;
            var running = new List<XRHandSubsystem>();
            SubsystemManager.GetSubsystems(running);
            foreach (XRHandSubsystem other in running)
            {
                if (other.running) return;
            }
            var descriptors = new List<XRHandSubsystemDescriptor>();
            SubsystemManager.GetSubsystemDescriptors(descriptors);
            XRHandSubsystemDescriptor ours = descriptors.Find(d => d.id == OrvaneHandProvider.Id);
            if (ours == null) return;
            subsystem = ours.Create();
            updater = new XRHandProviderUtility.SubsystemUpdater(subsystem);
            subsystem.Start();
            updater.Start();
            var keeper = new GameObject("Orvane Hands");
            keeper.hideFlags = HideFlags.HideAndDontSave;
            Object.DontDestroyOnLoad(keeper);
            keeper.AddComponent<OrvaneHandsLifetime>();
        }

        internal static void Shut()
        {
            if (subsystem == null) return;
            updater.Stop();
            subsystem.Stop();
            updater.Destroy();
            subsystem.Destroy();
            updater = null;
            subsystem = null;
        }
    }
}

// Lives on the bootstrap's hidden object: when the object goes (the
// application quits, or the editor leaves play mode), so does the subsystem.
using UnityEngine;

namespace Orvane.Tracking.XRHands
{
    [AddComponentMenu("")]
    internal sealed class OrvaneHandsLifetime : MonoBehaviour
    {
        private void OnDestroy()
        {
            OrvaneHandsBootstrap.Shut();
        }
    }
}

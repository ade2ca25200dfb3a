// What a peer process does on the channel. args[0] names the action:
//   hold-mutex MS            take the channel mutex, report ready, hold it MS ms
//   abandon-mutex            take the channel mutex, report ready, exit holding it
//   hold-mutex-forever       take the channel mutex, report ready, wait to be killed
//   create-section BYTES MS  create the channel section with BYTES, report ready,
//                            keep it open MS ms
//   post NAME HEXPAYLOAD     post a message addressed to NAME
//   register NAME MS         join as NAME through a bridge, report ready, stay MS ms,
//                            then leave
// Returns the process's exit code: 0 when the action completed.
#ifndef ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H
#define ORVANE_TESTS_SUPPORT_PEER_ACTIONS_H

#include <string>
#include <vector>

namespace orvane::test {

int RunPeerAction(const std::vector<std::string>& args);

// Written to standard output; PeerProcess::WaitReady waits for it.
void ReportReady();

std::string ToHex(const std::vector<unsigned char>& bytes);
std::vector<unsigned char> FromHex(const std::string& hex);

}  // namespace orvane::test

#endif

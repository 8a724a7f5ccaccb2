#pragma once

namespace kavira::cli {

// The exit statuses of kavira-cli; scripts rely on them.
namespace ExitStatus {
inline constexpr int Done = 0;
// The service refused; its message is on standard error.
inline constexpr int Refused = 1;
// No reply, an HTTP failure or a reply the client cannot read.
inline constexpr int NetworkFailure = 2;
// The service accepted, but the master password does not open the local vault.
inline constexpr int WrongMasterPassword = 3;
// The account's e-mail address is not activated yet.
inline constexpr int NotActivated = 4;
// Bad command line, missing configuration or master password, an address or passwords refused
// before anything was sent.
inline constexpr int Usage = 64;
// A local file or the vault database failed.
inline constexpr int LocalFailure = 74;
} // namespace ExitStatus

} // namespace kavira::cli

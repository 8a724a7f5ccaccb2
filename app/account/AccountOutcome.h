#pragma once

namespace kavira {

// How an account operation ended. The sign-in page needs none of it (the callbacks and toasts
// say it all); the command-line client turns it into its exit status.
enum class AccountOutcome
{
    // Signed in and the vault opened, activated and signed in, or account created.
    Done,
    // The service could not be reached; the master password opened this machine's vault, which is
    // now open offline.
    DoneOffline,
    // The service refused; its message was shown as an error toast and logged.
    Refused,
    // No reply or an HTTP failure; NetworkFailed was published.
    TransportFailed,
    // A reply of the wrong form, or an accepted sign-in without a token. Nothing changed locally.
    BadReply,
    // The service accepted, but the master password does not match the local vault.
    WrongMasterPassword,
    // Sign-in status 2: the account's e-mail address is not activated yet.
    NotActivated,
    // Accepted with a status that means nothing to the client; nothing happened.
    OtherStatus,
    // The input was refused before anything was sent (a password hint that is too long).
    InvalidInput,
    // A sign-in was already running; this one was ignored.
    AlreadyRunning,
};

} // namespace kavira

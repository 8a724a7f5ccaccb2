#pragma once

namespace kavira::service {

// "error_code" values of refused replies. 0 is never used for a refusal.
enum class ErrorCode : int
{
    BadRequest = 1001,       // a parameter is missing, repeated or malformed
    SignatureInvalid = 1002, // SIGN missing or wrong
    RequestExpired = 1003,   // "ts" missing or more than 300 s from the service's clock
    EmailTaken = 2001,       // userCreate for an address that already has an account
    SignInFailed = 2002,     // unknown address or wrong password digest
    CodeWrong = 2003,        // activation code does not match
    CodeExpired = 2004,      // no live activation code (expired, used up or never sent)
    AlreadyActive = 2005,    // userActive for an activated account
    TooManyAttempts = 2006,  // rate limit of failed sign-ins and activations, or of account creation
    MailFailed = 2007,       // the activation mail could not be sent
    TokenInvalid = 3001,     // token unknown, expired, or of another account
    RecordsInvalid = 4001,   // "classes"/"items" not valid JSON of the expected shape
    FileRejected = 5001,     // attachment upload refused (unknown entry, name, type, timestamp)
    FileTooLarge = 5002,     // attachment larger than --max-upload-bytes
    NotFound = 6001,         // no such path or file
    QuotaExceeded = 7001,    // the account's storage quota (--max-account-bytes) would be exceeded
    Internal = 9001,         // the service failed; nothing was changed by the failed step
    StorageFull = 9002,      // the service's disk has no room left; nothing was changed
    Busy = 9003,             // too many connections from this address, or too many large bodies at once
};

} // namespace kavira::service

#pragma once

#include "server/TransportResult.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kavira {

// The three account requests, signed by ApiTransport::sendSigned. The service never receives the
// master password, only its sha256Hex digest.
class AccountRequests
{
public:
    // The application's name towards the service.
    static constexpr char kApplicationName[] = "kavira_win";

    // GET v2/api/apps/userLogin: email, password (digest), device_id, name, ts.
    static QCoro::Task<TransportResult> sendSignIn(QString userName, QString masterPassword);
    // POST form v2/api/apps/userCreate: email, password (digest), hit (the hint as typed), ts.
    static QCoro::Task<TransportResult> sendCreateAccount(QString email, QString masterPassword,
                                                          QString hint);
    // POST form v2/api/apps/userActive: email, code (as typed), ts.
    static QCoro::Task<TransportResult> sendActivation(QString userName, QString code);
};

} // namespace kavira

#pragma once

#include "server/RequestParams.h"
#include "server/TransportResult.h"
#include "store/VaultHandle.h"
#include "sync/ServerDirectory.h"
#include "sync/SyncStore.h"

#include <QSet>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// Who a pass (or a folder upload) works for, taken from AppState when it starts, and what it has
// met on the way. A pass writes to the vault only while the same user is signed in: before every
// write it calls requireSameUser(), which stops it when the user locked, logged out or changed.
//
// Its requests carry the user's name and token. When the service does not take the token (it
// expired or was dropped, or there is none since the vault was opened offline), the session signs
// in again with the held credentials (TokenRenewal: one sign-in for every request refused at the
// same time) and sends the request once more; a second refusal is the request's answer.
class SyncSession
{
public:
    // The signed-in user's name and token (empty when none is held). Throws SyncFailure when no
    // user is signed in.
    static SyncSession begin();

    const QString& userName() const { return m_userName; }
    const QString& token() const { return m_token; }

    // ApiTransport::sendSigned with "email" and "token" before params. Throws SyncFailure when the
    // token was refused and no new one could be had (the service is out of reach, it refused the
    // credentials, or the user changed).
    QCoro::Task<TransportResult> sendSigned(QString path, RequestParams params, bool asForm = false);
    // The stamps request ("v2/api/apps/dataBase") as sendSigned sends it, with the same renewal of a
    // refused token. An accepted reply of the usual shape is read straight from its text into
    // directory (ServerDirectory::readPlain); any other reply is decoded as sendSigned decodes it
    // and given as result, for ServerDirectory::read.
    struct StampsReply
    {
        TransportResult result;
        std::optional<ServerDirectory> directory;
    };
    QCoro::Task<StampsReply> askStamps();
    // ApiTransport::postFile with "email" and "token" before fields; the same renewal.
    QCoro::Task<TransportResult> postFile(QUrl url, RequestParams fields, QString fileField,
                                          QString filePath);
    // A session without a token signs in first (the vault was opened offline). Throws as above.
    QCoro::Task<void> requireToken();

    // Whether the user this session started for is still the signed-in one.
    bool sameUser() const;
    // Throws SyncFailure unless sameUser().
    void requireSameUser() const;

    // An exchange failed or was refused: the pass goes on, but ends with the first such text.
    void noteFailure(const QString& text);
    const std::optional<QString>& failure() const { return m_failure; }

    // Set up by the pass once the vault is open.
    VaultHandle vault;
    SyncStore::WriteContext writeContext;
    // Entries whose newer server record could not be applied in this pass (the fetch failed): their
    // local attachment files are not uploaded, since the server's newer record may have removed
    // them.
    QSet<QString> heldBack;
    // Entries whose planned downloads did not all arrive: their attachment flags are not yet the
    // server's, so no local change of this pass may send them up.
    QSet<QString> unsettled;

private:
    RequestParams withCredentials(const RequestParams& params) const;
    // Signs in again after the token was refused (see TokenRenewal); throws SyncFailure when that
    // gives no token.
    QCoro::Task<void> renewToken();

    SyncSession(QString userName, QString token) : m_userName(std::move(userName)), m_token(std::move(token))
    {}

    QString m_userName;
    QString m_token;
    std::optional<QString> m_failure;
};

} // namespace kavira

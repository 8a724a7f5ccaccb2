// The reply listing the server's stamps, read as a pass reads it, then planned against an empty
// vault and against itself. The reading straight from the text (readPlain) reads nothing that the
// decoded reply, read in full, does not read alike.
#include "FuzzSupport.h"
#include "attachments/AttachmentStore.h"
#include "server/ReplyFormatError.h"
#include "store/VaultTime.h"
#include "sync/Hundredths.h"
#include "sync/ServerDirectory.h"
#include "sync/SyncPlan.h"

#include <QSet>
#include <QUrl>

#include <cmath>

using namespace kavira;
using fuzz::expect;

namespace {

// The fast cut to hundredths must agree with the text rule it stands for, and never move a stamp
// away from zero or by a hundredth or more.
void checkCut(double stamp)
{
    const double cut = hundredths::cut(stamp);
    expect(cut == hundredths::cutByText(stamp), "the fast cut to hundredths equals the text rule");
    expect(std::fabs(cut) <= std::fabs(stamp), "a cut to hundredths does not grow a stamp");
    expect(std::fabs(stamp - cut) < 0.01 + std::fabs(stamp) * 1e-15, "a cut removes less than 0.01");
}

template <class Stamp> bool guidsUnique(const QList<Stamp>& stamps)
{
    QSet<QString> seen;
    for (const Stamp& stamp : stamps) {
        if (seen.contains(stamp.guid)) {
            return false;
        }
        seen.insert(stamp.guid);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const std::optional<ServerDirectory> plain = ServerDirectory::readPlain(bytes);
    const std::optional<QJsonValue> body = fuzz::jsonBody(bytes);
    if (!body) {
        expect(!plain, "no reply read from a text that Qt does not decode");
        return 0;
    }
    ServerDirectory directory;
    try {
        directory = ServerDirectory::read(*body);
    } catch (const ReplyFormatError&) {
        expect(!plain, "no reply read from a text that the full reader refuses");
        return 0;
    }
    if (plain) {
        expect(plain->errorCode == directory.errorCode && plain->errorMessage == directory.errorMessage &&
                   plain->userGuid == directory.userGuid &&
                   plain->data.has_value() == directory.data.has_value(),
               "the reply read from its text has the decoded reply's envelope and account id");
        expect(plain->stamps.folders == directory.stamps.folders &&
                   plain->stamps.items == directory.stamps.items &&
                   plain->stamps.rejected == directory.stamps.rejected,
               "the reply read from its text has the decoded reply's stamps");
    }
    if (directory.userGuid) {
        if (const auto segment = ServerDirectory::addressSegment(*directory.userGuid)) {
            expect(!segment->contains('/') && !segment->contains('\\') && *segment != "." && *segment != "..",
                   "an account id stays one path segment");
            expect(QUrl::fromPercentEncoding(*segment) == *directory.userGuid,
                   "the encoded account id reads back as the id");
        }
    }
    const SyncStamps& stamps = directory.stamps;
    for (const FolderStamp& folder : stamps.folders) {
        expect(AttachmentStore::isGuid(folder.guid), "every folder kept has a UUID");
        expect(isTime(folder.lastUpdate), "folder stamps are times the vault can hold");
        checkCut(folder.lastUpdate);
    }
    for (const ItemStamp& item : stamps.items) {
        expect(AttachmentStore::isGuid(item.guid), "every entry kept has a UUID");
        for (double stamp : {item.lastUpdate, item.image, item.audio, item.photo}) {
            expect(isTime(stamp), "entry stamps are times the vault can hold");
            checkCut(stamp);
        }
    }

    // A vault with nothing fetches every record and sends nothing.
    const SyncPlan fresh = SyncPlan::make(stamps, SyncStamps{});
    expect(fresh.foldersToLocal.size() == stamps.folders.size(), "an empty vault fetches every folder");
    expect(fresh.itemsToLocal.size() == stamps.items.size(), "an empty vault fetches every entry");
    expect(fresh.foldersToServer.isEmpty() && fresh.itemsToServer.isEmpty() && fresh.filesToServer.isEmpty(),
           "an empty vault sends nothing");
    // A vault holding exactly the server's records has nothing to move.
    if (guidsUnique(stamps.folders) && guidsUnique(stamps.items)) {
        expect(SyncPlan::make(stamps, stamps).isEmpty(), "equal sides plan nothing");
    }
    fresh.diagnosticLine();
    return 0;
}

// The reply carrying full folder and entry records, read as a pass reads it before applying it.
#include "FuzzSupport.h"
#include "attachments/AttachmentStore.h"
#include "server/ReplyFormatError.h"
#include "store/VaultTime.h"
#include "sync/ServerChanges.h"

using namespace kavira;
using fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Input that is not JSON ends the run quietly; it is no finding.
    const std::optional<QJsonValue> body = fuzz::jsonBody(fuzz::bytesOf(data, size));
    if (!body) {
        return 0;
    }
    ServerChanges changes;
    try {
        // ReplyFormatError is the one accepted way to refuse a body; another exception type leaves
        // the target uncaught and counts as a crash.
        changes = ServerChanges::read(*body);
    } catch (const ReplyFormatError&) {
        return 0;
    }
    // Refused replies are not skipped, so whatever records they yield must pass too; empty lists
    // pass trivially.
    for (const ServerFolder& folder : changes.folders) {
        expect(AttachmentStore::isGuid(folder.guid), "every folder kept has a UUID");
        expect(isTime(folder.lastUpdate), "folder stamps are times the vault can hold");
    }
    for (const ServerItem& item : changes.items) {
        expect(AttachmentStore::isGuid(item.guid), "every entry kept has a UUID");
        // An absent classGuid passes, but one that is present, even as empty text, must satisfy
        // isGuid.
        expect(!item.classGuid || AttachmentStore::isGuid(*item.classGuid),
               "an entry's folder is a UUID or none");
        for (double stamp : {item.lastUpdate, item.image, item.audio, item.photo}) {
            expect(isTime(stamp), "entry stamps are times the vault can hold");
        }
        // The attachment file names a pass builds from the GUID.
        for (AttachmentKind kind :
             {AttachmentKind::Picture, AttachmentKind::VoiceNote, AttachmentKind::Photo}) {
            // Checked on the finished name for each kind, since the GUID check above says nothing
            // of what fileName adds around it.
            expect(!AttachmentStore::fileName(item.guid, kind).contains(QLatin1Char('/')),
                   "an attachment file name stays in the user's folder");
        }
    }
    return 0;
}

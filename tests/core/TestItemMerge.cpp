/*
 * Checks the three-way merge of one entry: the entry as the editor opened it, the user's edited
 * copy, and the row as it stands now. Table cases describe both sides as functions that change
 * copies of one base entry. The expected result is built on top of the current row, because what
 * the user left alone must come from there. A second test covers columns that could not be
 * decrypted.
 */
#include "store/ItemMerge.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kavira;

namespace {

VaultItem entry()
{
    VaultItem item;
    item.id = 7;
    item.guid = QStringLiteral("2B1C7E4A-0C51-4C36-9A0E-5D0F7D3C1A11");
    item.folderId = 3;
    item.order = 2;
    item.name = QStringLiteral("Mail");
    item.loginName = QStringLiteral("me");
    item.password = QStringLiteral("pw");
    item.url = QStringLiteral("https://mail.example.com");
    item.other1 = QStringLiteral("note");
    item.color = QStringLiteral("F44336");
    item.icon = QStringLiteral("M");
    item.lastUpdate = QDateTime::fromSecsSinceEpoch(1700000000);
    return item;
}

using Change = std::function<void(VaultItem&)>;

struct MergeCase
{
    const char* name;
    Change mine;   // the user's changes in the editor
    Change theirs; // what a synchronisation wrote into the row meanwhile
    // Applied to the current row, not to the base, so a case names only what the merge must put
    // over their values.
    Change expected;
    // Columns that both sides changed to different values, where the user's value replaced theirs.
    QStringList overridden;
    bool rowChanged;
};

const Change nothing = [](VaultItem&) {};
// 500 seconds later than the base entry. The merged entry is expected to carry this newer time,
// and it is not reported as overridden.
const Change stamped = [](VaultItem& item) { item.lastUpdate = QDateTime::fromSecsSinceEpoch(1700000500); };

Change both(Change first, Change second)
{
    // The second change runs on the result of the first, so it wins where both set one field.
    // Captured by value because the parameters are gone when the lambda runs.
    return [first, second](VaultItem& item) {
        first(item);
        second(item);
    };
}

} // namespace

TEST(ItemMerge, TheUsersChangesOverTheRowAsItIsNow)
{
    const Change myPassword = [](VaultItem& i) { i.password = QStringLiteral("mine"); };
    const Change theirLogin = [](VaultItem& i) { i.loginName = QStringLiteral("theirs"); };
    const Change myTitle = [](VaultItem& i) { i.name = QStringLiteral("my title"); };
    const Change theirTitle = [](VaultItem& i) { i.name = QStringLiteral("their title"); };
    const Change myMove = [](VaultItem& i) {
        i.folderId = 5;
        i.order = 10000;
    };
    const Change theirOrder = [](VaultItem& i) { i.order = 9; };
    const Change myColourAndIcon = [](VaultItem& i) {
        i.color = QStringLiteral("2196F3");
        i.icon = QStringLiteral("K");
    };
    const Change theirTrash = [](VaultItem& i) { i.status = 2; };
    // Sets an empty string instead of clearing the optional: the field is present and empty, which
    // differs from the base's "note".
    const Change myEmptyNote = [](VaultItem& i) { i.other1 = QString(); };

    const MergeCase cases[] = {
        {"nothing happened meanwhile", myPassword, nothing, myPassword, {}, false},
        {"different fields: both kept",
         myPassword,
         both(stamped, theirLogin),
         both(myPassword, theirLogin),
         {},
         true},
        {"the same field: mine wins, named",
         myTitle,
         both(stamped, theirTitle),
         myTitle,
         {"PassItemName"},
         true},
        {"the same change on both: nothing overridden", myTitle, both(stamped, myTitle), myTitle, {}, true},
        {"a field I left keeps their value", nothing, both(stamped, theirTitle), theirTitle, {}, true},
        {"my move carries the order; their order stays otherwise",
         myMove,
         both(stamped, theirOrder),
         [](VaultItem& i) {
             // Both sides changed the order (2 to 10000 here, 2 to 9 there), yet it is not listed
             // as overridden: it follows the move.
             i.folderId = 5;
             i.order = 10000;
         },
         {},
         true},
        {"no move: no order is written",
         myPassword,
         both(stamped, theirOrder),
         [](VaultItem& i) {
             i.password = QStringLiteral("mine");
             i.order.reset();
         },
         {},
         true},
        {"colour and icon are the user's too", myColourAndIcon, stamped, myColourAndIcon, {}, true},
        {"their status stays (trashed meanwhile)",
         myPassword,
         both(stamped, theirTrash),
         both(myPassword, theirTrash),
         {},
         true},
        {"an emptied note is a change",
         myEmptyNote,
         both(stamped, theirLogin),
         both(myEmptyNote, theirLogin),
         {},
         true},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VaultItem base = entry();
        VaultItem mine = base;
        c.mine(mine);
        VaultItem current = base;
        c.theirs(current);
        VaultItem expected = current;
        c.expected(expected);
        // Without a move the merged order must be unset, so their 9 is left alone. Only the case
        // that goes from folder 3 to 5 keeps its 10000.
        if (!(mine.folderId != base.folderId)) {
            expected.order.reset();
        }
        const ItemMerge::Result result = ItemMerge::merge(base, mine, current);
        EXPECT_EQ(result.item, expected);
        EXPECT_EQ(result.overridden, c.overridden);
        EXPECT_EQ(result.rowChanged, c.rowChanged);
    }
}

TEST(ItemMerge, ARetypedUnreadableTextIsWrittenAnUntouchedOneIsNot)
{
    VaultItem base = entry();
    base.unreadableColumns = {QStringLiteral("PassItemPassword"), QStringLiteral("PassItemOther1")};
    VaultItem mine = base;
    mine.password = QStringLiteral("typed anew");
    // The base doubles as the current row, so only the user's edit counts. The password differs
    // from the base and leaves the unreadable list; the note still equals it and stays listed.
    const ItemMerge::Result result = ItemMerge::merge(base, mine, base);
    EXPECT_EQ(result.item.unreadableColumns, QStringList{QStringLiteral("PassItemOther1")});
    EXPECT_EQ(result.item.password, QStringLiteral("typed anew"));
}

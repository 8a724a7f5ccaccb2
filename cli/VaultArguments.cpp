/*
 * Parses what follows a vault command, driven by one table whose Shape entries say what each
 * command takes. parse() sorts the arguments into operands, flags and values, then checks the
 * operand count and the required options, and last the form of ids, colour, icon and attachment
 * kind. That order matters, as the later checks index operands by position and rely on the count.
 * isCommand() reads the same table, so CliArguments hands over exactly the names that parse()
 * accepts.
 */
#include "VaultArguments.h"

#include "UsageError.h"

#include <QRegularExpression>

#include <map>
#include <set>

namespace kavira::cli {

namespace {

struct Shape
{
    // A name ending in "ID" also makes parse() demand a whole number: "ID" and "FOLDER-ID" do,
    // "NAME" and "OUTFILE" do not.
    QStringList operands;      // names, for messages
    std::set<QString> options; // options that take a value
    std::set<QString> flags;   // options without a value
    // Each name here must be in options too, since parse() stores values only for those; otherwise
    // the command could never be given correctly.
    std::set<QString> required;
};

const std::set<QString> kItemOptions = {"--folder", "--title",  "--login",   "--url",        "--other1",
                                        "--other2", "--other3", "--picture", "--voice-note", "--email"};

const std::map<QString, Shape>& shapes()
{
    // Each row reads operands, options, flags, required. "edit-folder" thus takes one ID, four
    // options with a value, no flags, and cannot do without "--name".
    static const std::map<QString, Shape> table{
        {"sync", {{}, {"--email"}, {}, {}}},
        {"folders", {{}, {"--email"}, {"--json"}, {}}},
        {"items", {{"FOLDER-ID"}, {"--email"}, {"--json"}, {}}},
        {"show", {{"ITEM-ID"}, {"--email"}, {"--json", "--show-password"}, {}}},
        {"add-folder", {{"NAME"}, {"--email"}, {}, {}}},
        {"edit-folder", {{"ID"}, {"--name", "--color", "--icon", "--email"}, {}, {"--name"}}},
        {"delete-folder", {{"ID"}, {"--email"}, {}, {}}},
        {"add-item", {{}, kItemOptions, {}, {"--folder", "--title"}}},
        {"edit-item", {{"ID"}, kItemOptions, {}, {}}},
        {"trash", {{"ID"}, {"--email"}, {}, {}}},
        {"restore", {{"ID"}, {"--email"}, {}, {}}},
        {"delete", {{"ID"}, {"--email"}, {}, {}}},
        {"move-up", {{"ID"}, {"--email"}, {}, {}}},
        {"move-down", {{"ID"}, {"--email"}, {}, {}}},
        {"attachment", {{"ITEM-ID", "image|audio", "OUTFILE"}, {"--email"}, {}, {}}},
        {"export", {{}, {"--output", "--email"}, {}, {}}},
    };
    return table;
}

bool isWholeNumber(const QString& text)
{
    // At most 18 digits keeps each accepted number within qint64, whose largest value has 19, so
    // idAt() cannot overflow. The sign is allowed because -1 is the trash.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]{1,18}$"));
    return number.match(text).hasMatch();
}

// One user-perceived character: one UTF-16 unit, or a surrogate pair.
bool isOneCharacter(const QString& text)
{
    // U+1F512 is stored as the two units D83D DD12 and passes; "ab" also has two units, but they
    // are no surrogate pair, so it fails.
    return text.size() == 1 ||
           (text.size() == 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate());
}

} // namespace

bool VaultArguments::isCommand(const QString& name)
{
    return shapes().count(name) > 0;
}

VaultArguments VaultArguments::parse(const QString& command, const QStringList& arguments)
{
    const auto found = shapes().find(command);
    if (found == shapes().end()) {
        throw UsageError("unknown command " + command.toStdString());
    }
    const Shape& shape = found->second;
    VaultArguments parsed;
    parsed.command = command;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // "-1" is the trash's id, not an option.
        if (!argument.startsWith(QStringLiteral("--")) || argument == QStringLiteral("--")) {
            // A bare "--" is an ordinary operand here and does not end the options. Something like
            // "-x" lands here too and is then subject to the operand checks.
            parsed.operands.append(argument);
            continue;
        }
        // Only the first '=' separates, so "--title=a=b" has the name "--title" and the value
        // "a=b".
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? argument : argument.left(equals);
        // A flag written with a value, such as "--json=1", skips this branch and is refused below,
        // because flags are not listed among the options.
        if (shape.flags.count(name) > 0 && equals < 0) {
            // The table knows just two flags, so anything but "--json" must be "--show-password".
            // A third flag needs a branch of its own.
            if (name == QStringLiteral("--json")) {
                parsed.json = true;
            } else {
                parsed.showPassword = true;
            }
            continue;
        }
        if (shape.options.count(name) == 0) {
            throw UsageError("unknown option " + name.toStdString() + " for " + command.toStdString());
        }
        QString value;
        if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "--title --x" sets the title
            // to "--x". Moving i keeps the loop from reading the value again as an argument.
            value = arguments[++i];
        } else {
            throw UsageError(name.toStdString() + " needs a value");
        }
        // A second value is refused instead of replacing the first; repeating a flag, in contrast,
        // changes nothing.
        if (parsed.values.contains(name)) {
            throw UsageError(name.toStdString() + " is given twice");
        }
        parsed.values.insert(name, value);
    }
    // The count must match exactly, which makes the indexing of parsed.operands further down
    // valid. "show" without an operand has 0 instead of 1 and throws "show takes ITEM-ID".
    if (parsed.operands.size() != shape.operands.size()) {
        throw UsageError(command.toStdString() + " takes " +
                         (shape.operands.isEmpty() ? std::string("no operands")
                                                   : shape.operands.join(QLatin1Char(' ')).toStdString()));
    }
    // Only presence counts, so "--title=" with an empty value satisfies the requirement. The set
    // is sorted, so "add-item" with neither option complains about "--folder" first.
    for (const QString& option : shape.required) {
        if (!parsed.values.contains(option)) {
            throw UsageError(command.toStdString() + " needs " + option.toStdString());
        }
    }
    for (qsizetype i = 0; i < shape.operands.size(); ++i) {
        // For "items" the operand "-1" passes, while "abc" throws "FOLDER-ID must be a number".
        if (shape.operands[i].endsWith(QStringLiteral("ID")) && !isWholeNumber(parsed.operands[i])) {
            throw UsageError(shape.operands[i].toStdString() + " must be a number");
        }
    }
    if (parsed.values.contains("--folder") && !isWholeNumber(parsed.values.value("--folder"))) {
        throw UsageError("--folder must be a number");
    }
    // This check and the others on values need no test of the command, because an option that the
    // command does not take was refused in the loop above.
    if (parsed.values.contains("--color")) {
        static const QRegularExpression colour(QStringLiteral("^#?[0-9A-Fa-f]{6}$"));
        QString value = parsed.values.value("--color");
        if (!colour.match(value).hasMatch()) {
            throw UsageError("--color must be six hexadecimal digits RRGGBB");
        }
        if (value.startsWith(QLatin1Char('#'))) {
            value.remove(0, 1);
        }
        // The stored value is replaced by one normal form, so readers of it see six upper-case
        // digits without '#': "#ff8800" becomes "FF8800".
        parsed.values.insert("--color", value.toUpper());
    }
    if (parsed.values.contains("--icon") && !isOneCharacter(parsed.values.value("--icon"))) {
        throw UsageError("--icon must be one character");
    }
    // operands[1] exists because the count check has already demanded three operands. The
    // comparison is case-sensitive, so "Image" is refused.
    if (command == QStringLiteral("attachment") && parsed.operands[1] != QStringLiteral("image") &&
        parsed.operands[1] != QStringLiteral("audio")) {
        throw UsageError("attachment takes image or audio");
    }
    return parsed;
}

std::optional<QString> VaultArguments::value(const QString& option) const
{
    const auto found = values.constFind(option);
    // nullopt means the option was not given, while an option given as empty text returns an empty
    // string; callers can so tell "leave it" from "set it to nothing".
    return found == values.cend() ? std::nullopt : std::optional<QString>(*found);
}

qint64 VaultArguments::idAt(qsizetype index) const
{
    // Meant for operands that parse() has checked as numbers: other text would convert to 0, which
    // is itself the id for no folder. The index must lie within operands.
    return operands.at(index).toLongLong();
}

QString VaultArguments::usage()
{
    // This text is not built from the table, so a change to a command's operands or options in
    // shapes() has to be made here as well.
    return QStringLiteral(
        "vault commands (each opens the vault with the kept sign-in or signs in, does its work with one\n"
        "synchronisation and exits once its change has reached the service: a command on existing\n"
        "records synchronises first and then sends its change alone; add-item and add-folder send\n"
        "their change alone when a synchronisation here ended well before, else synchronise after\n"
        "it; --email EMAIL chooses the user, default the one who signed in last):\n"
        "  sync                                 synchronise with the service\n"
        "  folders [--json]                     list folders: id, name, entries, order, colour, icon, GUID\n"
        "  items FOLDER-ID [--json]             list the entries of a folder (-1 the trash, 0 no folder):\n"
        "                                       id, folder id, order, status, title, login, link, GUID\n"
        "  show ITEM-ID [--json] [--show-password]\n"
        "                                       one entry with all its fields; the password only when asked\n"
        "  add-folder NAME                      create a folder; prints its id\n"
        "  edit-folder ID --name N [--color RRGGBB] [--icon C]\n"
        "  delete-folder ID                     its entries move to no folder\n"
        "  add-item --folder ID --title T [--login L] [--url U] [--other1 T] [--other2 T] [--other3 T]\n"
        "           [--picture PNG] [--voice-note M4A]\n"
        "                                       create an entry (folder 0: none); prints its id; its\n"
        "                                       password comes from KAVIRA_ITEM_PASSWORD\n"
        "  edit-item ID [the options of add-item] change what is given; KAVIRA_ITEM_PASSWORD, when set,\n"
        "                                       becomes the new password\n"
        "  trash ID | restore ID | delete ID    to the trash, back from it, or deleted for good (from the\n"
        "                                       trash only)\n"
        "  move-up ID | move-down ID            reorder an entry within its folder\n"
        "  attachment ITEM-ID image|audio OUTFILE\n"
        "                                       write the decrypted picture or voice note to OUTFILE\n"
        "                                       (readable by you only)\n"
        "  export [--output FILE]               write every entry, passwords included, as CSV into a new\n"
        "                                       file in Documents/Kavira named after the time, or into\n"
        "                                       FILE (\"-\": standard output); prints the file's path. The\n"
        "                                       file is readable by you only\n"
        "Listings print one tab-separated line per record, or with --json an array of objects keyed by\n"
        "the record fields' names.\n");
}

} // namespace kavira::cli

#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavira::cli {

// The vault commands of kavira-cli and their arguments:
//   sync
//   folders [--json]
//   items FOLDER-ID [--json]                 (-1 the trash, 0 the entries without a folder)
//   show ITEM-ID [--json] [--show-password]
//   add-folder NAME
//   edit-folder ID --name N [--color RRGGBB] [--icon C]
//   delete-folder ID
//   add-item --folder ID --title T [--login L] [--url U] [--other1 T] [--other2 T] [--other3 T]
//            [--picture PNG] [--voice-note M4A]
//   edit-item ID [the same options, each optional]
//   trash ID | restore ID | delete ID | move-up ID | move-down ID
//   attachment ITEM-ID image|audio OUTFILE
//   export [--output FILE]                   (FILE "-": standard output)
// each also taking [--email EMAIL] (default: the user who signed in last on this machine).
struct VaultArguments
{
    QString command;
    QStringList operands;
    // "--name" -> value, for the options that take one.
    QMap<QString, QString> values;
    bool json = false;
    bool showPassword = false;

    static bool isCommand(const QString& name);
    // The arguments after the command name. Throws UsageError for an unknown option, a missing
    // value, a wrong number of operands, an id that is not a whole number, a colour that is not six
    // hexadecimal digits or an icon that is not one character.
    static VaultArguments parse(const QString& command, const QStringList& arguments);
    static QString usage();

    std::optional<QString> value(const QString& option) const;
    // The operand at index as an id.
    qint64 idAt(qsizetype index) const;
};

} // namespace kavira::cli

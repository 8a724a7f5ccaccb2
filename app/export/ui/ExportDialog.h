#pragma once

#include "shell/ui/OverlayDialog.h"

#include <QString>

class QLabel;
class QPushButton;
class QToolButton;

namespace kavira {

// Tells where the export file was written: the title "export_items", the text "export_items_info",
// the file's path on at most three lines (cut with an ellipsis, whole in its tooltip) with a button
// that copies it, and one button that closes the dialog.
class ExportDialog : public OverlayDialog
{
    Q_OBJECT

public:
    static constexpr int kCardWidth = 460;
    static constexpr int kPathLines = 3;
    static inline const QString kCopiedText = QStringLiteral("File path copied.");

    // Opens the dialog over host's window; it deletes itself when closed.
    static ExportDialog* open(QWidget* host, const QString& path);

    ExportDialog(QWidget* host, const QString& path);

    const QString& path() const { return m_path; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* pathLabel() const { return m_pathLabel; }
    QToolButton* copyButton() const { return m_copyButton; }
    QPushButton* closeButton() const { return m_closeButton; }

    // The text cut to at most maxLines lines of width pixels in font, breaking anywhere (a path has
    // few spaces), the last line ending in an ellipsis when the text goes on.
    static QString fitToLines(const QString& text, const QFont& font, int width, int maxLines);

private:
    void copyPath();
    void applyTheme();

    QString m_path;
    QLabel* m_title = nullptr;
    QLabel* m_pathLabel = nullptr;
    QToolButton* m_copyButton = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace kavira

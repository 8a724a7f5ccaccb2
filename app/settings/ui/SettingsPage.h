#pragma once

#include "export/CsvExporter.h"
#include "shell/EventBus.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace kavira {

class SplitLayout;

// The page the vault screen's settings button opens above it: a bar with a back button and the
// title "setting", then the settings list beside the empty pane. The list's rows: "sync_vault"
// (asks for a synchronisation), "default_color" (its square opens the colour picker), "export_text_data"
// (starts the CSV export) and "version" ("1.0"). While open, the page shows the progress and done
// notices as toasts and the export dialog for each written file; it closes itself with the vault
// screen on Locked and LoggedOut.
class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSplitThreshold = 600;
    static constexpr int kListWidth = 240;
    static constexpr int kRowHeight = 56;
    static constexpr int kSwatchSide = 48;
    static constexpr QRgb kLightBackground = 0xFFF8F8F8;
    static inline const QString kVersion = QStringLiteral("1.0");

    explicit SettingsPage(QWidget* parent = nullptr);
    ~SettingsPage() override;

    // Hands the export folder to the system's file manager; replaceable (tests). nullptr restores
    // the default (QDesktopServices).
    static void setDirectoryOpener(CsvExporter::DirectoryOpener opener);

    QToolButton* backButton() const { return m_back; }
    QPushButton* syncRow() const { return m_syncRow; }
    QToolButton* colourSquare() const { return m_colourSquare; }
    QPushButton* exportRow() const { return m_exportRow; }
    QLabel* versionLabel() const { return m_versionLabel; }
    SplitLayout& split() const { return *m_split; }
    // The colour the square shows.
    QColor shownColour() const { return m_shownColour; }
    // An export started here has not finished yet.
    static bool exportRunning();

    // Ends the page's subscriptions and takes it off its stack.
    void closePage();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void subscribe();
    void cancelSubscriptions();
    void startExport();
    void showColour(quint32 argb);
    void applyTheme();

    QWidget* m_bar = nullptr;
    QToolButton* m_back = nullptr;
    QWidget* m_list = nullptr;
    SplitLayout* m_split = nullptr;
    QPushButton* m_syncRow = nullptr;
    QToolButton* m_colourSquare = nullptr;
    QPushButton* m_exportRow = nullptr;
    QLabel* m_versionLabel = nullptr;
    QList<QPair<QLabel*, char16_t>> m_symbols;
    QColor m_shownColour;
    bool m_colourLoaded = false;
    std::vector<Subscription> m_subscriptions;
};

} // namespace kavira

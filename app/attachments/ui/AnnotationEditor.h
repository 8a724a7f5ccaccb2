#pragma once

#include "attachments/ui/AnnotationMode.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class QMenu;
class QToolButton;

namespace kavira {

class AnnotationCanvas;

// The picture annotation editor: a control bar over an AnnotationCanvas. The bar changes the mode,
// the colour and the brush size, undoes, places a text being typed (done), clears every drawing,
// and brings in another picture from a file or the clipboard. Its texts come from whoever shows
// it; the colour is chosen by the chooser it is given.
class AnnotationEditor : public QWidget
{
    Q_OBJECT

public:
    struct Texts
    {
        QString modeNone;
        QString modeLine;
        QString modeRectangle;
        QString modeDrawing;
        QString modeCircle;
        QString modeArrow;
        QString modeDashLine;
        QString modeText;
        QString changeMode;
        QString changeColour;
        QString changeBrushSize;
        QString undo;
        QString done;
        QString clearAll;
        QString openPicture;
        QString pastePicture;
        QString pictureFiles;       // the file dialog's filter name
        QString pictureUnreadable;  // toast: the opened file is no picture we read
        QString clipboardNoPicture; // toast: nothing to paste
    };
    // Gives the chosen colour, or the current one when the choice is abandoned.
    using ColourChooser = std::function<QCoro::Task<QColor>(QColor current)>;
    // Gives the file to open, or an empty text.
    using FileChooser = std::function<QString()>;

    static constexpr int kBrushSizes[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};

    AnnotationEditor(const Texts& texts, QWidget* parent = nullptr);

    AnnotationCanvas* canvas() const { return m_canvas; }
    void setColourChooser(ColourChooser chooser) { m_chooseColour = std::move(chooser); }
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The bar's controls, for tests and the dialog's keyboard order.
    QToolButton* modeButton() const { return m_modeButton; }
    QToolButton* colourButton() const { return m_colourButton; }
    QToolButton* brushButton() const { return m_brushButton; }
    QToolButton* undoButton() const { return m_undoButton; }
    QToolButton* doneButton() const { return m_doneButton; }
    QToolButton* clearButton() const { return m_clearButton; }
    QToolButton* openButton() const { return m_openButton; }
    QToolButton* pasteButton() const { return m_pasteButton; }
    QMenu* modeMenu() const { return m_modeMenu; }
    QMenu* brushMenu() const { return m_brushMenu; }
    QString modeText(AnnotationMode mode) const;
    // The bar's controls and then the picture, in the order Tab visits them.
    QList<QWidget*> tabOrder() const;

    // The picture of the file in place of the current one (undo brings the old one back); a file
    // that is no PNG or JPEG picture shows the unreadable-picture toast and changes nothing.
    bool openPicture(const QString& path);
    // The clipboard's picture in place of the current one; without one, a toast.
    bool pastePicture();
    QCoro::Task<void> chooseColour();
    // Where the file dialog of "open picture" starts: the user's pictures folder, else their
    // documents, else their home (a folder that does not exist would be offered as a file name).
    static QString startFolder();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildBar();
    void applyTheme();
    void refresh();

    Texts m_texts;
    AnnotationCanvas* m_canvas = nullptr;
    ColourChooser m_chooseColour;
    FileChooser m_chooseFile;
    bool m_choosingColour = false;
    QToolButton* m_modeButton = nullptr;
    QToolButton* m_colourButton = nullptr;
    QToolButton* m_brushButton = nullptr;
    QToolButton* m_undoButton = nullptr;
    QToolButton* m_doneButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    QToolButton* m_openButton = nullptr;
    QToolButton* m_pasteButton = nullptr;
    QMenu* m_modeMenu = nullptr;
    QMenu* m_brushMenu = nullptr;
};

} // namespace kavira

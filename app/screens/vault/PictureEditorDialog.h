#pragma once

#include "attachments/ui/AnnotationEditor.h"
#include "shell/ui/DialogFrame.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kavira {

// The picture of an entry, drawn on: the annotation editor on the picture file (the temporary
// picture file, which the entry editor fills first) and the buttons "save" and "cancel". Save
// writes the picture with its drawings back into the file at the picture's own pixel size, sets
// AppState's pictureChanged, closes and posts PictureSaved; cancel, the close button, Escape and a
// click beside the card close and leave the file as it was.
//
// The editor's area is 600 x 900 pixels, smaller when the window has less room.
class PictureEditorDialog : public DialogFrame
{
    Q_OBJECT

public:
    static constexpr int kAreaWidth = 600;
    static constexpr int kAreaHeight = 900;

    // Opens the dialog over host's window on the picture file and returns at once. A missing or
    // empty file shows the blank picture; an unreadable one too, with a toast.
    static PictureEditorDialog* open(QWidget* host, const QString& filePath);

    // The editor's control texts: the fixed English ones of its bar, and the localised texts of
    // opening and pasting a picture.
    static AnnotationEditor::Texts editorTexts();

    AnnotationEditor* editor() const { return m_editor; }
    const QString& filePath() const { return m_filePath; }
    bool isSaving() const { return m_saving; }

protected:
    void confirm() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PictureEditorDialog(QWidget* host, const QString& filePath);
    void loadFile();
    void fitToWindow();
    QCoro::Task<void> save();

    QString m_filePath;
    AnnotationEditor* m_editor = nullptr;
    int m_chromeHeight = 0; // the card's height without the canvas
    bool m_saving = false;
};

} // namespace kavira

#pragma once

#include "screens/vault/AttachmentRowForm.h"

#include <QByteArray>
#include <QWidget>

#include <optional>

class QLabel;

namespace kavira {

class GlyphButton;

// An entry's picture under a divider labelled "image", drawn 300 pixels wide. The view form shows
// nothing without a picture; the editable form offers new, or edit and delete above the picture.
class PictureRow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPictureWidth = 300;

    explicit PictureRow(AttachmentRowForm form, QWidget* parent = nullptr);

    void setPicture(const std::optional<QByteArray>& bytes);
    const std::optional<QByteArray>& picture() const { return m_bytes; }
    // The picture as drawn (null when there is none or it does not decode).
    QLabel* pictureLabel() const { return m_picture; }

Q_SIGNALS:
    void editPressed();
    void deletePressed();
    void newPressed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    AttachmentRowForm m_form;
    std::optional<QByteArray> m_bytes;
    QWidget* m_glyph = nullptr;
    QLabel* m_picture = nullptr;
    GlyphButton* m_new = nullptr;
    GlyphButton* m_edit = nullptr;
    GlyphButton* m_delete = nullptr;
};

} // namespace kavira

#pragma once

#include <QWidget>

class QLabel;

namespace kavira {

// The right pane when no entry is shown: the empty-vault picture, 200 px wide, centred, with
// 80 px of space below it.
class EmptyPane : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kPictureWidth = 200;
    static constexpr int kSpaceBelow = 80;

    explicit EmptyPane(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadPicture();

    QLabel* m_picture = nullptr;
};

} // namespace kavira

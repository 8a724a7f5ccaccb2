#pragma once

#include <QWidget>

class QPushButton;

namespace kavira {

class Navigator;

// The page shown at every start: logo, start button, slogan. Its first showing cleans old log
// files and starts the version check; the start button replaces it with the sign-in page.
class FirstRunPage : public QWidget
{
    Q_OBJECT

public:
    explicit FirstRunPage(Navigator& navigator, QWidget* parent = nullptr);

    QPushButton* startButton() const { return m_startButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();

    Navigator& m_navigator;
    QPushButton* m_startButton = nullptr;
    bool m_shown = false;
};

} // namespace kavira

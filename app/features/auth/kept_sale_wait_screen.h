#pragma once
// Shown to someone signed in while this till still holds another shop's sale that could not
// be put aside (a payment being sent, a full disk): their own main screen would be a second
// till beside it. The page says so and who is signed in; the router takes them on by itself
// once the sale lets go (the app-wide notice says what it waits for). Escape or the button
// signs them out again.
#include <QWidget>

#include <functional>

class QLabel;

namespace mirevo {

class CustomButton;

class KeptSaleWaitScreen : public QWidget
{
    Q_OBJECT
public:
    explicit KeptSaleWaitScreen(std::function<void()> signOut, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();

    std::function<void()> m_signOut;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
    QLabel *m_who = nullptr;
    CustomButton *m_signOutButton = nullptr;
};

} // namespace mirevo

#pragma once
// Stand-in for a routed screen that has not been written yet: its route's name as a
// title. Each route replaces it with the real screen as that screen lands.
#include <QWidget>

class QLabel;

namespace mirevo {

class PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const;

private:
    QLabel *m_title;
};

} // namespace mirevo

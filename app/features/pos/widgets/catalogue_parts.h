#pragma once
// Small parts of the till's catalogue: a round icon button that greys out when disabled,
// the page dots, and a centred empty notice.
#include <QAbstractButton>
#include <QWidget>

namespace mirevo {

class CatalogueIconButton : public QAbstractButton
{
    Q_OBJECT
public:
    // filled: a green disc with a white icon (plus, minus); else a plain icon over a pale disc.
    CatalogueIconButton(const QString &icon, int diameter, bool filled, QWidget *parent = nullptr);
    void setDiameter(int diameter);
    // Blank: keeps its place but shows nothing and takes no click.
    void setBlank(bool blank);
    bool isBlank() const { return m_blank; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_diameter;
    bool m_filled;
    bool m_blank = false;
};

class PageDots : public QWidget
{
    Q_OBJECT
public:
    explicit PageDots(QWidget *parent = nullptr);
    void setPages(int count, int current);
    int count() const { return m_count; }
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_count = 0;
    int m_current = 0;
};

// An icon over one line of text, centred; the text label is named `textName`.
QWidget *catalogueNotice(const QString &icon, const QString &text, const QString &textName, QWidget *parent);

} // namespace mirevo

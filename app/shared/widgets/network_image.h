#pragma once
// A product picture loaded by address: a rounded placeholder with an icon while it loads,
// when there is no address and when loading fails.
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace mirevo {

class NetworkImage : public QWidget
{
    Q_OBJECT
public:
    NetworkImage(const QString &url, int size, qreal radius, const QString &placeholderIcon, QWidget *parent = nullptr);

    bool showsPlaceholder() const { return m_pixmap.isNull(); }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void load(const QString &url);

    int m_size;
    qreal m_radius;
    QString m_icon;
    QPixmap m_pixmap;
};

} // namespace mirevo

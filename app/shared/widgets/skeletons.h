#pragma once
// Shimmering placeholders shown while lists load. Same colours in both themes.
#include <QVariantAnimation>
#include <QWidget>

namespace mirevo {

class SkeletonLoader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFill = -1; // width that fills the available width

    SkeletonLoader(int height, int width, int borderRadius, QWidget *parent = nullptr);
    // Shimmer position from -1 to 1.
    double position() const;
    const QVariantAnimation &animation() const { return m_anim; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    QVariantAnimation m_anim;
};

class ShopCardSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit ShopCardSkeleton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SkeletonLoader *m_line2;
    SkeletonLoader *m_line3;
};

class SearchBarSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit SearchBarSkeleton(QWidget *parent = nullptr);
};

} // namespace mirevo

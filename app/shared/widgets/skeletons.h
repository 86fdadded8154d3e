#pragma once
// Shimmering placeholders shown while lists load, in the colours of the theme in force.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();

    SkeletonLoader *m_avatar;
    SkeletonLoader *m_lines[3];
    SkeletonLoader *m_chevron;
};

class SearchBarSkeleton : public QWidget
{
    Q_OBJECT
public:
    explicit SearchBarSkeleton(QWidget *parent = nullptr);
};

} // namespace mirevo

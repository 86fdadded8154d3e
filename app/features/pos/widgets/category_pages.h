#pragma once
// The catalogue's categories: pages of four cards in two columns, moved by the arrows of
// the bar under them (or a swipe) with a 300 ms slide, and dots for the pages. The page
// shown follows the state's page controller; where the slide settles goes back to the state.
#include "core/utils/json.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace mirevo {

class CatalogueIconButton;
class PageDots;
class PosScreenState;

class CategoryCard : public QAbstractButton
{
    Q_OBJECT
public:
    CategoryCard(const Json &category, bool compact, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    QString countText() const { return m_count; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QString m_count; // "12 Prekės", or empty
    bool m_compact;
};

class CategoryPages : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSlideMs = 300;

    explicit CategoryPages(PosScreenState &state, QWidget *parent = nullptr);

    // Follows the state: rebuilds the page when its categories changed, slides to the
    // controller's page, shows the bar when there is more than one page.
    void refresh();
    // The page on screen (the slide's target while it runs).
    int shownPage() const { return m_shownPage; }
    bool isSliding() const { return m_slide.state() == QAbstractAnimation::Running; }
    // Ends a running slide at once (tests).
    void settle();
    QWidget *pageBar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *_buildCategoryPage(int page);
    Json pageCategories(int page) const;
    void placePages(qreal offset);
    void slideTo(int page);
    QRect pageRect() const;

    PosScreenState &m_state;
    QWidget *m_area;              // clips the sliding pages
    QPointer<QWidget> m_current;  // the page shown
    QPointer<QWidget> m_incoming; // the page sliding in
    Json m_currentCategories;     // what m_current was built from
    int m_shownPage = -1;
    int m_fromPage = 0;
    bool m_compact = false;
    QVariantAnimation m_slide;
    QWidget *m_bar;
    CatalogueIconButton *m_prev;
    CatalogueIconButton *m_next;
    PageDots *m_dots;
    QPoint m_pressAt;
    bool m_pressed = false;
};

} // namespace mirevo

#pragma once
// A text label that lays its text out for a size once, not at every question a layout asks.
#include <QLabel>

#include <memory>

namespace mirevo {

// QLabel lays its whole text out again for each height-for-width question, and its polish and
// style changes throw its own size hints away; a sheet's layouts ask each label hundreds of
// times while it opens (every pass over a list asks each row again), and a wrapped label's
// size hint alone lays the text out at three widths. This label keeps the answers, shared by
// every label of the same text, font and settings, for as long as those stay the same: a sheet
// opened again finds its labels measured.
class MeasuredLabel : public QLabel
{
public:
    explicit MeasuredLabel(const QString &text, QWidget *parent = nullptr);
    ~MeasuredLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    struct Basis;
    struct Sizes;

private:
    // The sizes measured from what this label shows now.
    Sizes &sizes() const;

    mutable std::unique_ptr<Basis> m_basis;
    mutable std::shared_ptr<Sizes> m_sizes;
};

} // namespace mirevo

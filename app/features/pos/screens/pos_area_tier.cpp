#include "features/pos/screens/pos_areas.h"

#include "features/pos/state/pos_screen_state.h"
#include "features/pos/widgets/client_tier_info.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace mirevo::pos_areas {

namespace {

// What the panel shows of the customer record; the panel is built again only when this
// changes, so an opened benefits section stays open while the sale goes on.
Json tierPart(const Json &customer)
{
    Json part = Json::object();
    part["tier"] = jsonAt(customer, "tier");
    part["birthday"] = jsonAt(jsonAt(customer, "owner"), "birthday_this_month");
    return part;
}

class TierRegion : public QWidget
{
public:
    TierRegion(PosScreenState &state, QWidget *parent)
        : QWidget(parent)
        , m_state(&state)
    {
        setObjectName(QStringLiteral("tierPanelRegion"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        connect(&state, &PosScreenState::changed, this, [this] { sync(); });
        sync();
    }

private:
    void sync()
    {
        if (!m_state)
            return;
        const Json &customer = m_state->_currentScanData();
        // Only with a card: a customer map without one shows the scanning card instead.
        const Json part = m_state->_hasCustomerData() ? tierPart(customer) : Json();
        if (m_panel && part == m_shown)
            return;
        m_shown = part;
        delete m_panel;
        m_panel = nullptr;
        if (!part.is_null()) {
            auto *panel = new ClientTierInfo(customer, this);
            if (!panel->isEmptyPanel())
                m_layout->addWidget(panel);
            m_panel = panel;
        }
        setVisible(m_panel && !m_panel->isEmptyPanel());
    }

    QPointer<PosScreenState> m_state;
    QVBoxLayout *m_layout = nullptr;
    QPointer<ClientTierInfo> m_panel;
    Json m_shown;
};

} // namespace

QWidget *tierPanel(PosScreenState &state, QWidget *parent)
{
    return new TierRegion(state, parent);
}

} // namespace mirevo::pos_areas

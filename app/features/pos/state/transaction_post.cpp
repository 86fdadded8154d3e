/*
 * Posts one sale to the create-transaction endpoint and sorts the response into recorded, refused
 * or unknown. It keeps the status code, and with it the unknown cause, a 422's non-empty message,
 * or the recorded answer's data object.
 */
#include "features/pos/state/transaction_post.h"

#include "core/services/api_service.h"

namespace mirevo {

QCoro::Task<PostedTransaction> postTransaction(Json body, std::function<void()> onSent)
{
    auto request = ApiService::post(QStringLiteral("/mirevo-cards/create-transaction"), std::move(body), std::move(onSent));
    const ApiResponse response = co_await std::move(request);
    PostedTransaction posted;
    posted.status = response.statusCode;
    // Checked first: a response whose outcome is unknown stays unknown, whatever its success flag
    // says.
    if (response.outcomeUnknown()) {
        posted.outcome = PostedTransaction::Outcome::unknown;
        posted.unknownCause = response.unknownCause;
    } else if (!response.success) {
        posted.outcome = PostedTransaction::Outcome::refused;
        // Only a 422 with a non-empty message keeps that message as the refusal; any other failure
        // leaves refusal empty.
        if (response.statusCode == 422 && response.message && !response.message->isEmpty())
            posted.refusal = response.message;
    } else if (!response.data || !response.data->is_object()) {
        // A success whose answer cannot be read says nothing certain: not a paid sale.
        posted.outcome = PostedTransaction::Outcome::unknown;
    } else {
        posted.outcome = PostedTransaction::Outcome::recorded;
        posted.answer = *response.data;
    }
    co_return posted;
}

} // namespace mirevo

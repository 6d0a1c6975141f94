/*
 * Hides filled-in secret values in whatever is about to be shown: plain text, JSON values and
 * errors. The known values live in one shared set of forms that add replaces as a whole, and each
 * call reads the set current at that moment. Errors are rebuilt only when hiding changed their
 * words, and the rebuilt ones keep the kind or code that callers decide by. Values must be added
 * before a text is shown, for nothing already returned is revisited.
 */
#include "QuorlMCP/Vault/FilledValues.hpp"

#include "QuorlMCP/Client/MCPError.hpp"
#include "QuorlMCP/Http/HTTPRequestError.hpp"
#include "QuorlMCP/Messages/JSONRPCMessages.hpp"
#include "QuorlMCP/Vault/SecretRedaction.hpp"
#include "QuorlMCP/Vault/UnresolvedSecretsError.hpp"

namespace varno {
namespace {

// Rebuilds the error through the factory of its own kind, so only the payload differs. The switch
// has no default; processNotRunning leaves it because it alone has a form without a payload, used
// when the hidden payload is empty.
MCPError shownMCPError(const MCPError& error, const FilledValues& filled) {
  std::string payload = filled.shown(error.payload());
  switch (error.kind()) {
    case MCPError::Kind::connectionFailed:
      // Hiding changes the words only: a refusal's status stays what the state is decided from.
      if (error.refusal()) return MCPError::refusedWithStatus(*error.refusal(), std::move(payload));
      return MCPError::connectionFailed(std::move(payload));
    case MCPError::Kind::requestFailed:
      return MCPError::requestFailed(error.code(), std::move(payload));
    case MCPError::Kind::toolNotFound:
      return MCPError::toolNotFound(std::move(payload));
    case MCPError::Kind::invalidResponse:
      return MCPError::invalidResponse(std::move(payload));
    case MCPError::Kind::timeout:
      return MCPError::timeout(std::move(payload));
    case MCPError::Kind::processNotRunning:
      break;
  }
  return payload.empty() ? MCPError::processNotRunning()
                         : MCPError::processNotRunning(std::move(payload));
}

}  // namespace

// Works on a copy and swaps it in at the end. A reader that already took the old forms keeps a
// complete, unchanging set, and an exception while adding leaves the current one as it was.
void FilledValues::add(const std::set<std::string>& values) {
  std::lock_guard lock(mutex_);
  auto forms = std::make_shared<HiddenForms>(*forms_);
  for (const std::string& value : values) forms->addFilledValue(value);
  forms_ = std::move(forms);
}

// The lock covers only the copying of the pointer; the hiding itself runs outside it, so a long
// text does not hold up add.
std::shared_ptr<const HiddenForms> FilledValues::forms() const {
  std::lock_guard lock(mutex_);
  return forms_;
}

std::string FilledValues::shown(std::string_view text, std::size_t limit) const {
  return redactedExcerpt(text, *forms(), limit);
}

AnyCodable FilledValues::shownValue(AnyCodable value, std::size_t limit) const {
  return redactedJson(std::move(value), *forms(), limit);
}

std::optional<std::string> FilledValues::numbersHidden(std::string_view message) const {
  return numbersHiddenAsWritten(message, *forms());
}

// Rethrows to learn the type. Handlers are tried in order, so the std::exception one must stay
// below the specific ones, or it could take their errors and lose their kind and code. When
// nothing was hidden the same pointer comes back, with the original type intact.
std::exception_ptr FilledValues::shown(std::exception_ptr error) const {
  if (!error) return error;
  try {
    std::rethrow_exception(error);
  } catch (const UnresolvedSecretsError&) {
    return error;
  } catch (const MCPError& failure) {
    // what() stands in for the whole error in this test; the payload is hidden separately when the
    // error is rebuilt.
    if (shown(failure.what()) == failure.what()) return error;
    return std::make_exception_ptr(shownMCPError(failure, *this));
  } catch (const JSONRPCError& failure) {
    JSONRPCError refusal = shownRefusal(failure);
    // The code needs no comparing, since shownRefusal copies it unchanged.
    if (refusal.message == failure.message && refusal.data == failure.data) return error;
    return std::make_exception_ptr(std::move(refusal));
  } catch (const HTTPRequestError& failure) {
    const std::string text = shown(failure.what());
    const std::string detail = shown(failure.detail());
    // Both texts are compared, because a value may stand in the detail alone.
    if (text == failure.what() && detail == failure.detail()) return error;
    return std::make_exception_ptr(HTTPRequestError(failure.kind(), text, detail));
  } catch (const std::exception& failure) {
    const std::string text = shown(failure.what());
    if (text == failure.what()) return error;
    // The original type cannot be rebuilt with other words, so a changed error of any other
    // standard type goes on as connectionFailed.
    return std::make_exception_ptr(MCPError::connectionFailed(text));
  } catch (...) {
  }
  // Reached by something thrown that is no std::exception: it has no text to hide and passes
  // unchanged.
  return error;
}

JSONRPCError FilledValues::shownRefusal(const JSONRPCError& refusal) const {
  // Its code stays; every string of it is shown as the server's words are.
  std::optional<AnyCodable> data;
  if (refusal.data) data = shownValue(*refusal.data);
  return JSONRPCError(refusal.code, shown(refusal.message), std::move(data));
}

}  // namespace varno

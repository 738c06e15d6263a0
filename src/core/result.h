#pragma once

#include <string>
#include <utility>
#include <variant>

// A failure as a value: one text that says what went wrong.
struct Error {
    std::string text;
};

// Either a value or an Error. The one result type of the project; failures are
// turned into log lines and HTTP answers at the edge.
template <class T>
class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const Error& error() const { return std::get<Error>(state_); }

  private:
    std::variant<T, Error> state_;
};

struct Ok {};
using Status = Result<Ok>;
inline Status ok_status() { return Status(Ok{}); }

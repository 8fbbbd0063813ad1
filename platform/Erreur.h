#pragma once
#include <QString>
#include <exception>
#include <utility>

namespace platform {

// Run-time error numbers, the same as the original's so that reports stay comparable.
namespace ErrNum {
constexpr int InvalidArgument = 5;
constexpr int Overflow = 6;
constexpr int OutOfMemory = 7;
constexpr int SubscriptOutOfRange = 9;
constexpr int TypeMismatch = 13;
constexpr int BadFileName = 52;
constexpr int FileNotFound = 53;
constexpr int DeviceIO = 57;
constexpr int InputPastEnd = 62;
constexpr int PermissionDenied = 70;
constexpr int PathFileAccess = 75;
constexpr int PathNotFound = 76;
constexpr int CannotCreateObject = 429;
constexpr int InvalidPicture = 481;
} // namespace ErrNum

// The error a routine raises: caught by each handler and handed to GererErreur.
class VbError : public std::exception {
  public:
    VbError(int number, QString description, QString source = {}, QString detail = {});
    int number() const { return number_; }
    const QString& description() const { return description_; }
    const QString& source() const { return source_; }
    // What the user may need to know beside the description (a file's path): shown in the
    // box apart from it, never sent in a report.
    const QString& detail() const { return detail_; }
    const char* what() const noexcept override { return what_.constData(); }

  private:
    int number_;
    QString description_;
    QString source_;
    QString detail_;
    QByteArray what_;
};

// The run-time's own English description of an error number.
QString standardDescription(int number);

// Throws a VbError with the standard description of the number; the detail stays apart.
[[noreturn]] void raise(int number, const QString& detail = {});

// The pending error of the program (number 0 when none).
struct ErrorState {
    int number = 0;
    QString description;
    QString source;
    QString detail;
    void clear() { *this = ErrorState{}; }
};
ErrorState& Err();

// Records the exception currently being handled as the pending error.
void capturePendingError(std::exception_ptr e);

// What shows a caught error to the user (the error box and its report, in online/): the
// program sets it at start-up, so that every layer catches its errors the same way without
// knowing the box. Until it is set, an error is only cleared.
using Rapporteur = void (*)(int identifier);
void installerRapporteur(Rapporteur r);
// Hands the pending error, caught by the routine of that identifier, to the reporter.
void signalerErreur(int identifier);

// Runs a handler body; any error it raises is reported under the identifier. What the body
// did before the error stays done.
template <class Body> void Gerer(int identifier, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (...) {
        capturePendingError(std::current_exception());
        signalerErreur(identifier);
    }
}

// The same for a routine with a result: on an error it returns what the body had set.
template <class T, class Body> T GererValeur(int identifier, T& result, Body&& body) {
    Gerer(identifier, std::forward<Body>(body));
    return result;
}

} // namespace platform

#include "platform/Erreur.h"
#include "platform/Services.h"

#include <new>
#include <stdexcept>

namespace platform {

QString standardDescription(int number) {
    switch (number) {
    case ErrNum::InvalidArgument:
        return QStringLiteral("Invalid procedure call or argument");
    case ErrNum::Overflow:
        return QStringLiteral("Overflow");
    case ErrNum::OutOfMemory:
        return QStringLiteral("Out of memory");
    case ErrNum::SubscriptOutOfRange:
        return QStringLiteral("Subscript out of range");
    case ErrNum::TypeMismatch:
        return QStringLiteral("Type mismatch");
    case ErrNum::BadFileName:
        return QStringLiteral("Bad file name or number");
    case ErrNum::FileNotFound:
        return QStringLiteral("File not found");
    case ErrNum::DeviceIO:
        return QStringLiteral("Device I/O error");
    case ErrNum::InputPastEnd:
        return QStringLiteral("Input past end of file");
    case ErrNum::PermissionDenied:
        return QStringLiteral("Permission denied");
    case ErrNum::PathFileAccess:
        return QStringLiteral("Path/File access error");
    case ErrNum::PathNotFound:
        return QStringLiteral("Path not found");
    case ErrNum::CannotCreateObject:
        return QStringLiteral("ActiveX component can't create object");
    case ErrNum::InvalidPicture:
        return QStringLiteral("Invalid picture");
    default:
        return QStringLiteral("Application-defined or object-defined error");
    }
}

VbError::VbError(int number, QString description, QString source, QString detail)
    : number_(number), description_(std::move(description)),
      source_(source.isEmpty() ? programTitle() : std::move(source)), detail_(std::move(detail)),
      what_(description_.toUtf8()) {}

void raise(int number, const QString& detail) {
    throw VbError(number, standardDescription(number), {}, detail);
}

ErrorState& Err() {
    static ErrorState state;
    return state;
}

void capturePendingError(std::exception_ptr e) {
    ErrorState& err = Err();
    try {
        std::rethrow_exception(e);
    } catch (const VbError& v) {
        err.number = v.number();
        err.description = v.description();
        err.source = v.source();
        err.detail = v.detail();
        return;
    } catch (const std::bad_alloc&) {
        err.number = ErrNum::OutOfMemory;
        err.description = standardDescription(ErrNum::OutOfMemory);
    } catch (const std::out_of_range& x) {
        // The library's message may name files: it is a detail, not the description.
        err.number = ErrNum::SubscriptOutOfRange;
        err.description = standardDescription(err.number);
        err.detail = QString::fromLocal8Bit(x.what());
    } catch (const std::exception& x) {
        err.number = ErrNum::InvalidArgument;
        err.description = standardDescription(err.number);
        err.detail = QString::fromLocal8Bit(x.what());
    } catch (...) {
        err.number = ErrNum::InvalidArgument;
        err.description = standardDescription(ErrNum::InvalidArgument);
    }
    err.source = programTitle();
}

namespace {
Rapporteur rapporteur = nullptr;
}

void installerRapporteur(Rapporteur r) {
    rapporteur = r;
}

void signalerErreur(int identifier) {
    if (rapporteur)
        rapporteur(identifier);
    else
        Err().clear();
}

} // namespace platform

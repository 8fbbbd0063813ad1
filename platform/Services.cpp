#include "platform/Services.h"

namespace platform {

namespace {
Services* current = nullptr;
Services& fallback() {
    static Services none;
    return none;
}
} // namespace

Services& sys() {
    return current ? *current : fallback();
}
void setServices(Services* services) {
    current = services;
}

QString programTitle() {
    return sys().program.title;
}
QString programPath() {
    return sys().program.path;
}

} // namespace platform

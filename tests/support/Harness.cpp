#include "tests/support/Harness.h"

namespace testing_support {

platform::CdSnapshot instantane(app::Main& m) {
    platform::CdEngine* engine = m.test->engine();
    return engine ? engine->snapshot() : platform::CdSnapshot();
}

QStringList driveList(const app::Main& m) {
    QStringList l;
    for (int i = 0; i < m.cbchoix->count(); ++i)
        l << m.cbchoix->itemText(i);
    return l;
}

// The window goes before the services it uses.
Harness::~Harness() {
    main.reset();
}

app::Main& Harness::start(bool load) {
    main = std::make_unique<app::Main>();
    if (load)
        main->Load();
    return *main;
}

void Harness::close() {
    main->close();
}

} // namespace testing_support

#pragma once
// The window's CD device control, as a thin adapter on the engine: FileName (a drive or image
// followed by "\Track01.cda"), the commands by name, and Position in TMSF.
#include "platform/CdDevice.h"
#include "player/MoteurCd.h"

#include <memory>

namespace player {

class LecteurCd : public platform::CdDevice {
  public:
    // The disc reader may be given, to read through another (a test's scratched disc).
    explicit LecteurCd(std::unique_ptr<SortieAudio> sortie,
                       std::unique_ptr<Disque> disque = nullptr);

    qint32 position() const override;
    void discMayHaveChanged() override;
    platform::CdEngine* engine() override { return &moteur_; }

  protected:
    void execute(const QString& command) override;

  private:
    MoteurCd moteur_;
};

} // namespace player

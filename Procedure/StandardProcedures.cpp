/*
 * Builds the procedure object for a ProcedureId, with each object wired to the manager's
 * DownloadFile through one DownloadFunction. The two repair ids share ProcedureGameRepair and
 * differ only in its flagged-only setting.
 */
#include "Procedure/StandardProcedures.h"

#include <string>
#include <utility>

#include "Procedure/ProcedureGameInstall.h"
#include "Procedure/ProcedureGamePatch.h"
#include "Procedure/ProcedureGameRepair.h"
#include "Procedure/ProcedureManager.h"
#include "Procedure/ProcedureSelfPatch.h"

namespace {

std::unique_ptr<ProcedureGameRepair> MakeGameRepair(DownloadFunction download, bool flaggedOnly) {
  auto repair = std::make_unique<ProcedureGameRepair>(std::move(download));
  repair->SetFlaggedOnly(flaggedOnly);
  return repair;
}

}  // namespace

std::unique_ptr<ProcedureBase> MakeStandardProcedure(ProcedureId id, ProcedureManager& manager) {
  // The lambda captures the manager by reference, so the manager must outlive the procedure that
  // is returned.
  DownloadFunction download = [&manager](const std::string& url, const std::string& localPath, int32_t cookie,
                                         uint64_t maxBytes, std::string* md5) {
    return manager.DownloadFile(url, localPath, cookie, maxBytes, md5);
  };
  using enum ProcedureId;
  switch (id) {
    case PROC_SELF_PATCH: return std::make_unique<ProcedureSelfPatch>(std::move(download));
    case PROC_GAME_REPAIR: return MakeGameRepair(std::move(download), false);
    case PROC_GAME_PATCH: return std::make_unique<ProcedureGamePatch>(std::move(download));
    case PROC_GAME_REPAIR_FLAGGED: return MakeGameRepair(std::move(download), true);
    case PROC_GAME_INSTALL: return std::make_unique<ProcedureGameInstall>(std::move(download));
  }
  // This is reached only for an id value that no case names; the caller then gets null.
  return nullptr;
}

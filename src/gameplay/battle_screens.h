#pragma once
// Joins the battle's screens to what stands above them: the match screen hands its song to the
// song preparation panel, the result screen reads the run's results, and both reach the ads.
// Called by the game scene's registration (and so by every test that builds the game scene).
namespace tavorix {

void RegisterBattleScreens();

}  // namespace tavorix

#include "gameplay/game_scene.h"

#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/particle_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "gameplay/ball.h"
#include "gameplay/battle_ui_logic.h"
#include "gameplay/effect_manager.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_resources.h"
#include "gameplay/visual_offset.h"
#include "player/game_quality.h"
#include "ui/battle_end_panel.h"
#include "ui/down_load_panel.h"
#include "ui/match_panel.h"
#include "ui/practice_panel.h"
#include "ui/ui_manager.h"

namespace tavorix {
namespace {

template <class T>
T* Widget(engine::GameObject* root, const char* path) {
    engine::GameObject* go = root->Find(path);
    if (!go) throw AssetError(std::string(kGameCanvasLayout) + ": no widget \"" + path + "\"");
    T* t = go->GetComponent<T>();
    if (!t)
        throw AssetError(std::string(kGameCanvasLayout) + ": widget \"" + path + "\" lacks a part");
    return t;
}

engine::GameObject* Node(engine::GameObject* root, const char* path) {
    engine::GameObject* go = root->Find(path);
    if (!go) throw AssetError(std::string(kGameCanvasLayout) + ": no widget \"" + path + "\"");
    return go;
}

engine::ParticleSystem* UiSparkle(engine::GameObject* go) {
    auto* ps = go->AddComponent<engine::ParticleSystem>();
    ps->playOnAwake = false;
    ps->looping = false;
    ps->duration = 0.6f;
    ps->startLifetime = engine::FloatRange(0.3f, 0.6f);
    ps->startSpeed = engine::FloatRange(40.0f, 90.0f);
    ps->startSize = engine::FloatRange(6.0f, 12.0f);
    ps->rateOverTime = 30.0f;
    ps->shape = engine::ParticleShape::Sphere;
    ps->shapeRadius = 10.0f;
    ps->startColor = engine::Vec4(1.0f, 0.9f, 0.4f, 1.0f);
    return ps;
}

void BuildGameScene(engine::Scene&) {
    std::shared_ptr<GameResources> assets = GameResources::Get();
    RegisterPanelWidgets();
    // The panels live on the manager's canvas, which persists; the first game scene makes it.
    if (!UIManager::InstanceIfExists() || !UIManager::Instance()->canvas())
        UIManager::CreateWithCanvas();

    engine::GameObject* light = engine::GameObject::Create("Directional Light");
    light->transform().SetLocalEulerAngles(engine::Vec3(50.0f, -30.0f, 0.0f));
    light->AddComponent<engine::Light>();

    // The rig moves along the track; the camera sits behind and above the ball, looking ahead.
    // Straight back along the rig's 10 degree tilt, 4.6 units: the ball stands in the lower
    // quarter of a portrait screen and the track runs up to the horizon a quarter from the top.
    engine::GameObject* rig = engine::GameObject::Create("CameraRig");
    rig->transform().SetPosition(engine::Vec3(0.0f, 1.0f, 0.0f));
    rig->transform().SetLocalEulerAngles(engine::Vec3(10.0f, 0.0f, 0.0f));
    engine::GameObject* camGo = engine::GameObject::Create("MainCamera", rig);
    camGo->transform().SetLocalPosition(engine::Vec3(0.0f, 0.0f, -4.6f));
    auto* cam = camGo->AddComponent<engine::Camera>();
    cam->isMainCamera = true;
    cam->fog = GameQuality::FogOn();
    cam->fogStart = 30.0f;
    cam->fogEnd = 120.0f;
    cam->farClipPlane = 1000.0f;
    auto* setting = camGo->AddComponent<CameraSetting>();
    // The run takes the camera's angle as its normal one when it is created: set it now.
    if (engine::Screen::width() > 0)
        cam->fieldOfView = CameraSetting::FieldOfView(
            setting->designField, setting->scaleField,
            float(engine::Screen::height()) / float(engine::Screen::width()));

    engine::GameObject* uiCamGo = engine::GameObject::Create("UICamera");
    auto* uiCam = uiCamGo->AddComponent<engine::Camera>();
    uiCam->isMainCamera = false;
    uiCam->orthographic = true;
    uiCam->orthographicSize = 5.0f;
    uiCam->clearFlags = engine::CameraClear::DepthOnly;
    uiCam->depth = 10;
    uiCamGo->transform().SetPosition(engine::Vec3(0.0f, 0.0f, -10.0f));
    // It converts pointer positions; the canvases are drawn over the picture in screen space, so
    // it draws no layer of the scene (else the whole scene a second time, orthographically, over
    // the game camera's picture).
    uiCam->cullingMask = 0;

    engine::GameObject* track = engine::GameObject::Create("TrackNode");

    engine::GameObject* canvasGo = engine::GameObject::Create("Canvas");
    canvasGo->AddComponent<engine::ui::RectTransform>();
    auto* canvas = canvasGo->AddComponent<engine::ui::Canvas>();
    canvas->worldCamera = uiCamGo;
    // Under the panels: a panel over the run takes the pointer before the steering area does.
    canvas->sortingOrder = -1;
    // A landscape window keeps the whole portrait frame, centred, with the scene at its sides.
    canvasGo->AddComponent<engine::ui::CanvasScaler>()->keepReferenceFrame = true;
    engine::GameObject* ui = engine::ui::LoadLayout(kGameCanvasLayout, canvasGo);

    engine::GameObject* gmGo = engine::GameObject::Create("GameManager");
    gmGo->SetActive(false);
    auto* gm = gmGo->AddComponent<GameManager>();
    gm->gameAssets = assets.get();
    gm->mainCamera = cam;
    gm->bgCamera = rig;
    gm->track.noteVector = track;
    gm->longBlockTemplate = assets->longBlock;
    gm->ballTemplate = assets->ballTemplate;
    gm->kidTemplate = assets->kidTemplate;
    gm->brokenTemplate = assets->brokenAnimator;
    engine::GameObject* musicGo = engine::GameObject::Create("Music", gmGo);
    gm->music = musicGo->AddComponent<engine::AudioSource>();

    gm->gameCanvas = ui;
    gm->startTips = Node(ui, "StartTips");
    gm->gameTipsPanel = Node(ui, "TipsCard");
    gm->pauseButton = Widget<engine::ui::Button>(ui, "PauseButton");
    gm->onlineCountDown = Node(ui, "OnlineCountDown");
    gm->battle = Node(ui, "Battle");
    gm->battleUI = gm->battle->AddComponent<BattleUILogic>();
    gm->scoreText = Widget<engine::ui::Text>(ui, "Top/Score");
    gm->progressBar = Widget<engine::ui::Image>(ui, "Top/Progress/Fill");
    gm->starImages = {Widget<engine::ui::Image>(ui, "Top/Progress/Star0"),
                      Widget<engine::ui::Image>(ui, "Top/Progress/Star1"),
                      Widget<engine::ui::Image>(ui, "Top/Progress/Star2")};
    gm->feverProgressBar = Widget<engine::ui::Image>(ui, "Top/Fever/Bar");
    gm->feverParticle = Node(ui, "Top/Fever");
    UiSparkle(gm->feverParticle);
    gm->feverCollect = {Widget<engine::ui::Image>(ui, "Top/Fever/Collect0"),
                        Widget<engine::ui::Image>(ui, "Top/Fever/Collect1")};
    gm->collectParticle = {UiSparkle(Node(ui, "Top/Fever/CollectFx0")),
                           UiSparkle(Node(ui, "Top/Fever/CollectFx1"))};
    gm->NormlModeUI = {Node(ui, "Top"), Node(ui, "ExtraBonus")};
    gm->practiceBar = Node(ui, "Practice");
    gm->practiceText = Widget<engine::ui::Text>(ui, "Practice/Text");
    gm->battleUI->NormlModeUI = gm->NormlModeUI;
    gm->cameraOrgPos = engine::Vec3(0.0f, 1.0f, 0.0f);
    gm->track.noteInitialPos = engine::Vec3(0.0f, -0.25f, 0.0f);
    gmGo->SetActive(true);

    InstallVisualOffset(*gm);
    GameManager* self = gm;
    gm->pauseButton->onClick.AddListener([self] { self->ClickPauseBtn(); });
    Widget<engine::ui::Button>(ui, "Practice/Restart")->onClick.AddListener([self] {
        self->PracticeRestart();
    });

    engine::GameObject* fxGo = engine::GameObject::Create("EffectManager");
    auto* fx = fxGo->AddComponent<EffectManager>();
    fx->CreateSky(camGo);
    fx->CreateComboEffects(camGo);

    // The menu state: the run interface waits hidden until a run is set up.
    ui->SetActive(false);
}

}  // namespace

void RegisterGameScene() {
    // The panel classes may have been reset since (tests do): registering again is harmless.
    DownLoadPanel::Register();
    MatchPanel::Register();
    BattleEndPanel::Register();
    PracticePanel::Register();
    if (engine::SceneManager::IsRegistered(kGameSceneName)) return;
    engine::SceneManager::Register(kGameSceneName, BuildGameScene);
}

}  // namespace tavorix

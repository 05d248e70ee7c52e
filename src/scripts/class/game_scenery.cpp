// The night city behind the well: twinkling stars, the moon, the drifting cloud, the city and the
// statue, moved a little every frame while a game runs.
#include "game.h"

#include "global.h"
#include "tiles_view.h"

#include <Bound.h>

#include <array>
#include <utility>

namespace {

// buildScenery draws a number from 1 to 6 and subtracts 1 to get the index, so this table and the
// next one must each keep at least six entries.
constexpr std::array<float, 6> kStarSpeeds{1.4f, 1.6f, 1.8f, 2.f, 2.2f, 2.4f};
constexpr std::array<float, 6> kStarScales{0.8f, 0.84f, 0.88f, 0.92f, 0.96f, 1.f};
const Rgb kStarTint{248, 252, 189};

std::shared_ptr<engine::Picture> picture(engine::Runtime& rt, const std::string& name) {
    return rt.pictures().load("images/" + name + ".png");
}

} // namespace

void game::buildScenery() {
    auto W = static_cast<float>(_W), H = static_cast<float>(_H);
    auto& random = rt_.random();
    tiles_view::reseed(rt_);
    for (int i = 1; i <= 10; ++i) {
        bool small = i <= 5;
        float h = small ? 16.f : 14.f;
        auto s = add(engine::make<Star>(picture(rt_, small ? "star1" : "star2"), 15.f, h));
        s->x = static_cast<float>(random.range(50, static_cast<int>(_W) - 50));
        s->y = static_cast<float>(random.range(50, static_cast<int>(_H) - 50));
        s->setScale(kStarScales[static_cast<size_t>(random.range(1, 6) - 1)]);
        s->speed = kStarSpeeds[static_cast<size_t>(random.range(1, 6) - 1)];
        s->delay = random.range(5, 20);
        s->time_prev = 0;
        s->y1 = H;
        // Half its own height above the top edge, -8 for a 16-tall star, the picture is wholly out
        // of sight, so the jump back to y1 does not cut off a visible star.
        s->y2 = -h / 2;
        s->tint = kStarTint.color();
        star.push_back(s);
    }

    moon = add(engine::make<Moon>(picture(rt_, "moon"), 100.f, 125.f));
    moon->setPosition(W - 110, H);
    moon->yD = H;

    cloud = add(engine::make<Cloud>());
    for (auto* c : {&cloud->c1, &cloud->c2}) {
        *c = cloud->add(engine::make<engine::Image>(picture(rt_, "cloud"), 809.f, 520.f));
        (*c)->anchorX = (*c)->anchorY = 0;
    }
    cloud->c2->y = -5;
    cloud->setPosition(0, cloud->y1);

    for (auto* c : {&city1, &city2}) {
        *c = add(engine::make<City>(picture(rt_, "city"), 1683.f, 360.f));
        (*c)->anchorX = 0;
        (*c)->anchorY = 1;
    }
    city1->setPosition(0, H);
    city2->setPosition(city1->width, H);
    // The copies stand edge to edge and each comes back at one picture width, 1683. When one has
    // just left the screen on the left, the other covers about 0 to 1683, so the returning copy
    // joins its right edge.
    city1->xD = city2->width;
    city2->xD = city1->width;

    nuthantudo = add(engine::make<Statue>());
    nuthantudo->cacheAsLayer = true;
    for (auto [field, name] :
         {std::pair{&nuthantudo->first, "nu_than_tu_do_1"}, {&nuthantudo->second, "nu_than_tu_do_2"}}) {
        *field = nuthantudo->add(engine::make<engine::Image>(picture(rt_, name), 447.f, 1200.f));
        (*field)->anchorX = (*field)->anchorY = 1;
        (*field)->setPosition(W, H);
    }
}

void game::startScenery() {
    // A second listener would move everything twice per frame, so a repeated call does nothing.
    // The stars keep their old time_prev although the counter restarts; the d < 0 branch of
    // updateScenery puts that right.
    if (scenery_) return;
    starCounter_ = 0;
    scenery_.emplace();
    rt_.addFrameListener(*scenery_, engine::bound(weakSelf(), &game::updateScenery));
}

void game::stopScenery() {
    scenery_.reset();
}

void game::updateScenery() {
    for (auto& c : {city1, city2}) {
        c->x -= 0.3f;
        if (c->x + c->width <= 0) c->x = c->xD;
    }

    cloud->y += 0.3f * static_cast<float>(cloud->sign);
    // The sign is set from the bounds rather than flipped, so overshooting a bound by part of a
    // step cannot trap the cloud there.
    if (cloud->y >= cloud->y2)
        cloud->sign = -1;
    else if (cloud->y <= cloud->y1)
        cloud->sign = 1;

    moon->y -= 2;
    if (moon->y < -moon->height / 2) moon->y = moon->yD;

    starCounter_ += 1;
    if (starCounter_ > rt_.fps()) starCounter_ = 0;
    for (auto& s : star) {
        s->y -= s->speed;
        if (s->y < s->y2) s->y = s->y1;
        // Frames since the star was last hidden or its count was zeroed. With time_prev 0 and
        // delay 5 it goes dark at count 5 and returns at 8; a new delay of 6 then counts from 5
        // and hides it at 11. Delays must stay above 3, or the first branch would catch the frame
        // meant for showing the star again.
        int d = starCounter_ - s->time_prev;
        if (d == s->delay) {
            if (s->alpha == 1) s->alpha = 0;
            s->time_prev = starCounter_;
        } else if (d == 3) {
            if (s->alpha == 0) s->alpha = 1;
            s->delay = rt_.random().range(5, 20);
        } else if (d < 0) {
            // The counter has wrapped to 0 behind time_prev. A star hidden just before the wrap
            // therefore returns when the new count reaches 3, a little later than usual.
            s->time_prev = 0;
        }
    }
}

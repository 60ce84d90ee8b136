// Diseases: what a player catches from a stranger or from another player, the condom that takes
// the worst of it, and the infection that kills at 100.
#pragma once

namespace gp {

struct DoorContext;

// The disease a player with disease `disease` (0 healthy .. 4) may catch from a stranger, given
// the draw r = random(6 - disease): (disease - 1 + r) as an unsigned 8-bit value, at most 4.
// The player catches it when it is not 0 and not below his own.
int strangerDisease(int disease, int draw);
// What one exposure adds to the infection: c * 4 for a stranger's disease c (c * 2 with a condom);
// from a player with infection i, max(i, 2) / 2 (max(i, 4) / 4 with a condom).
int strangerInfection(int caught, bool condom);
int partnerInfection(int partnerInfection, bool condom);

// The risk of a disease after sex with a stranger. May end the door (death by disease).
void catchDisease(DoorContext &ctx);
// The risk of a disease after sex with another player with disease d and infection i.
void catchDiseaseFrom(DoorContext &ctx, int d, int i);

} // namespace gp

// Car-to-car collisions.
#pragma once

// Once per tick after the cars moved: pairs up the cars that can touch and
// resolves each contact.
void car_collisions();
// The contact distances of two car outlines (race set-up).
void build_car_contact_table();

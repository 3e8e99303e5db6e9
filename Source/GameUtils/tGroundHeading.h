#pragma once

// The heading of a ground-plane direction (x, z) in radians, 0 to 2 pi from the x axis towards z;
// a direction with next to no x is a quarter turn (z >= 0) or three quarters.
float groundHeading(float dx, float dz);

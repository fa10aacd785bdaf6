#pragma once
// The widgets.

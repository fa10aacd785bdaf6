#pragma once
// Named in the allowed file, included by no work file.

// Handlers of the imgbench sub-commands, one file per operation family
// (bench/imgbench_<family>.cpp). Each takes the whole argument list (the
// sub-command's name first), already checked for its count, and returns an
// exit code of imgbench_commands.h; errors are raised as exceptions.
#pragma once

#include <string>
#include <vector>

class TBitmap;

// Reads a BMP file into a 24-bit bitmap; writes a bitmap as a BMP file.
void ImgbenchLoad(const std::string& FileName, TBitmap& Bitmap);
void ImgbenchSave(const std::string& FileName, TBitmap& Bitmap);
// Parses a decimal argument; raises Exception naming it when it is not one.
int ImgbenchInt(const std::string& Text);
int ImgbenchResize(const std::vector<std::string>& Args);
int ImgbenchGaussian(const std::vector<std::string>& Args);
int ImgbenchUnsharp(const std::vector<std::string>& Args);
int ImgbenchDither(const std::vector<std::string>& Args);
int ImgbenchMedian(const std::vector<std::string>& Args);
int ImgbenchOil(const std::vector<std::string>& Args);
// Decodes a page as the viewer's cache does and drops it.
int ImgbenchDecode(const std::vector<std::string>& Args);
// Decodes a page and fits it into a box as the viewer does.
int ImgbenchFit(const std::vector<std::string>& Args);
// Turns by DEGREES with a white fill.
int ImgbenchRotate(const std::vector<std::string>& Args);

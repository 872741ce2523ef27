#pragma once
// The most items an ordered collection holds: the folder index, a message's lines, a list box.
constexpr int MaxCollectionSize = 16380;

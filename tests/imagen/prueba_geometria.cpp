// Rectangles, points and the exception's message.
#include <gtest/gtest.h>

#include "KSM_Excepcion.h"
#include "KSM_Punto.h"
#include "KSM_Rect.h"

// The constructor sorts the corners, and sizes count both ends: 10−5+1 = 6 and 20−2+1 = 19. A
// default rectangle is empty with size 0.
TEST(Rect, EsquinasEnCualquierOrden) {
    KSM_Rect r(10, 20, 5, 2);
    EXPECT_EQ(r.x0, 5);
    EXPECT_EQ(r.y0, 2);
    EXPECT_EQ(r.x1, 10);
    EXPECT_EQ(r.y1, 20);
    EXPECT_FALSE(r.vacio);
    EXPECT_EQ(r.AnchoRect(), 6);
    EXPECT_EQ(r.AltoRect(), 19);
    KSM_Rect vacio;
    EXPECT_TRUE(vacio.vacio);
    EXPECT_EQ(vacio.AnchoRect(), 0);
    EXPECT_EQ(vacio.AltoRect(), 0);
}

TEST(Rect, InterseccionYUnion) {
    struct Caso {
        KSM_Rect a, b;
        bool vacia;
        KSM_Rect esperada;
    };
    // Edges 9 and 10 do not overlap; a shared corner (9,9) gives a one-pixel rectangle; an empty
    // operand gives an empty result.
    const Caso casos[] = {
        {KSM_Rect(0, 0, 9, 9), KSM_Rect(10, 0, 19, 9), true, KSM_Rect()},
        {KSM_Rect(0, 0, 9, 9), KSM_Rect(9, 9, 20, 20), false, KSM_Rect(9, 9, 9, 9)},
        {KSM_Rect(0, 0, 9, 9), KSM_Rect(2, 3, 4, 5), false, KSM_Rect(2, 3, 4, 5)},
        {KSM_Rect(), KSM_Rect(2, 3, 4, 5), true, KSM_Rect()},
    };
    for (const Caso& c : casos) {
        KSM_Rect i = KSM_Rect::Interseccion(c.a, c.b);
        EXPECT_EQ(i.vacio, c.vacia);
        if (!c.vacia) {
            EXPECT_FALSE(i != c.esperada);
            EXPECT_EQ(i.AnchoRect(), c.esperada.AnchoRect());
        }
    }
    // Union ignores an empty operand; otherwise it is the bounding box, here x 0..4 and y 2..6.
    KSM_Rect u = KSM_Rect::Union(KSM_Rect(), KSM_Rect(1, 2, 3, 4));
    EXPECT_FALSE(u.vacio);
    EXPECT_FALSE(u != KSM_Rect(1, 2, 3, 4));
    u = KSM_Rect::Union(KSM_Rect(0, 5, 1, 6), KSM_Rect(3, 2, 4, 3));
    EXPECT_FALSE(u != KSM_Rect(0, 2, 4, 6));
}

// == holds for two empty rectangles whatever their stored coordinates, and for equal coordinates
// whatever the flags. != compares both coordinates and flags, so both operators can be true at
// once.
TEST(Rect, ComparacionesAsimetricas) {
    KSM_Rect a, b;
    b.x0 = 7;  // two empty rectangles with different stored coordinates
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a != b);
    KSM_Rect c(1, 1, 2, 2), d(1, 1, 2, 2);
    d.vacio = true;
    EXPECT_TRUE(c == d);   // coordinates equal: flags not compared
    EXPECT_TRUE(c != d);   // flags differ
    EXPECT_FALSE(c != KSM_Rect(2, 2, 1, 1));
}

// A default point is null; assignment copies the flag along with x and y.
TEST(Punto, NuloYValor) {
    KSM_Punto p;
    EXPECT_TRUE(p.nulo);
    KSM_Punto q(3, -4);
    EXPECT_FALSE(q.nulo);
    p = q;
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -4);
    EXPECT_FALSE(p.nulo);
}

// Mensaje puts the three fields on three labelled lines; with an empty objeto it gives a fixed
// generic text instead.
TEST(Excepcion, Mensaje) {
    KSM_Excepcion e("KSM_Bitmap", "KSM_Bitmap(int,int,int,int,int)", "Profundidad solo puede ser 1 , 8 o 24");
    EXPECT_EQ(e.Mensaje(),
              "Objeto: KSM_Bitmap\nMetodo: KSM_Bitmap(int,int,int,int,int)\nDetalles: Profundidad solo "
              "puede ser 1 , 8 o 24");
    KSM_Excepcion sin_objeto("", "metodo", "detalles");
    EXPECT_EQ(sin_objeto.Mensaje(), "KSM_Excepcion no especificada originada en KSM_CLASES");
    KSM_Excepcion copia(e);
    EXPECT_EQ(copia.Mensaje(), e.Mensaje());
}

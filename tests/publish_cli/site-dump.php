<?php
// Prints, as one JSON object, every post and media item of a local WordPress (scripts/wordpress-local):
//   php site-dump.php WORDPRESS_ROOT
define('WP_ADMIN', false);
$_SERVER['HTTP_HOST'] = '127.0.0.1';
require $argv[1] . '/wp-load.php';

$posts = [];
foreach (get_posts(['post_type' => 'post', 'post_status' => 'any', 'numberposts' => -1, 'orderby' => 'ID',
                    'order' => 'ASC', 'suppress_filters' => true]) as $post) {
    $posts[] = [
        'id' => $post->ID,
        'title' => $post->post_title,
        'date' => $post->post_date,
        'content' => $post->post_content,
        'status' => $post->post_status,
        'comments' => $post->comment_status,
        'pings' => $post->ping_status,
        'author' => (int)$post->post_author,
        'featured' => (int)get_post_thumbnail_id($post->ID),
    ];
}
$media = [];
foreach (get_posts(['post_type' => 'attachment', 'post_status' => 'any', 'numberposts' => -1, 'orderby' => 'ID',
                    'order' => 'ASC', 'suppress_filters' => true]) as $item) {
    $media[] = ['id' => $item->ID, 'url' => wp_get_attachment_url($item->ID), 'parent' => $item->post_parent];
}
echo json_encode(['posts' => $posts, 'media' => $media], JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES), "\n";
